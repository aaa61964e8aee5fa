#pragma once

// Reads a response head from bytes, in whatever pieces they arrive:
//
//   head        = status-line *( header-line / continuation ) empty-line
//   status-line = version " " code [ " " reason ] LF
//   header-line = name ":" value LF
//   continuation= ( " " / HTAB ) text LF   (continues the header before it)
//
// A CR just before an LF is dropped. A few empty lines before the status
// line are skipped, as robust readers do (RFC 9112, section 2.2); a server
// that sends an extra CRLF after a body, or after an interim head, is no
// rarity. A line of more than kMaxLineLength bytes
// before its LF fails with "Max line length exceeded.", whether or not its LF
// has arrived yet; a head of more than its allowance of bytes in all (at most
// kMaxHeadSize) fails with "Max header size exceeded." the same way.

#include "transfer/text/textrules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The most bytes the heads of one response may take together, interim "100
// Continue" heads included: far beyond any real head, and a bound on what a
// server that never ends its head can make us hold.
inline constexpr std::size_t kMaxHeadSize = 1024 * 1024;
// Empty lines skipped before a status line; one more is taken as the
// status line (an empty one, which fails).
inline constexpr int kMaxEmptyLinesBeforeStatus = 4;

// The status code: the text after the first space up to the next one, as a
// decimal number; -1 when it is not one.
int32_t statusCodeOf(std::string_view statusLine);

// A 2xx status.
bool isSuccess(int32_t code);

// Interim heads that go before the final one; 101 switches protocols, which
// a get never asks for, so it is final and fails.
bool isInterim(int32_t code);

// The status code of a status line read the strict way of RFC 9112, 4, as
// a proxy's answer to CONNECT is read: "HTTP/" digit "." digit, a space,
// three digits, then a space or nothing. nullopt for anything else
// ("ICY 200 OK", "HTTP/1.1 +200").
std::optional<int32_t> strictStatusCode(std::string_view statusLine);

class ResponseHead {
  public:
    std::string statusLine;
    int32_t statusCode = -1;
    // Whether the empty line that ends the head arrived; a head cut short by
    // a close holds the complete lines read before it.
    bool complete = false;

    void addHeaderLine(std::string_view line);
    // The value of the first header of that name, letter case ignored.
    std::optional<std::string> value(std::string_view name) const;
    // The values of every header of that name, in order.
    std::vector<std::string> values(std::string_view name) const;

    // Whether the connection may carry the next request: neither
    // "Connection" nor "Proxy-Connection" is "close", and an HTTP/1.0
    // response names "keep-alive" among its "Connection" tokens.
    bool allowsReuse() const;

    // A "Location" value that is not empty, for a redirect.
    std::string location() const;

    // Checks the byte positions of a "Content-Range" value; a position that
    // is not a decimal number throws EConvertError naming it. The form of an
    // unsatisfied range, "bytes */<length>", has none to check.
    void checkContentRange() const;

  private:
    std::vector<std::pair<std::string, std::string>> m_headers;
};

// Cuts a head out of a byte stream. Feed it bytes until done(); it consumes
// nothing past the head's empty line, so what follows (the first bytes of
// the body) stays with the caller.
class ResponseHeadParser {
  public:
    // `allowance`: the bytes this head may take, its empty line included.
    explicit ResponseHeadParser(std::size_t allowance = kMaxHeadSize) : m_allowance(allowance) {}

    // Returns how many of `bytes` belong to the head.
    std::size_t feed(std::string_view bytes);
    bool done() const { return m_head.complete; }
    bool hasStatusLine() const { return m_hasStatusLine; }
    // Bytes of the head consumed so far.
    std::size_t size() const { return m_size; }
    // The head read so far: complete once done(), otherwise the complete
    // lines that came before the connection closed.
    const ResponseHead& head() const { return m_head; }

  private:
    void takeLine(std::string_view line);

    ResponseHead m_head;
    bool m_hasStatusLine = false;
    int m_emptyLinesSkipped = 0;
    std::string m_partial; // the start of a line whose LF has not come yet
    std::size_t m_allowance;
    std::size_t m_size = 0;
};
