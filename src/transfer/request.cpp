#include "transfer/request.h"

#include "transfer/maker.h"

namespace {

constexpr char kEndOfLine[] = "\r\n";
constexpr char kContinuation[] = "\r\n ";

bool isBreakAfter(char c) {
    return c == ' ' || c == '\t' || c == ',';
}

void addHeader(std::string& request, std::string_view name, std::string_view value) {
    std::string line(name);
    line += ": ";
    line += value;
    request += foldHeaderLine(line);
    request += kEndOfLine;
}

} // namespace

std::string userAgent() {
    return std::string("Mozilla/3.0 (compatible; Quarrow/") + kMakerDomain + ")";
}

std::string foldHeaderLine(std::string_view line) {
    if (line.size() <= kHeaderFoldLength)
        return std::string(line);
    std::string folded;
    // `lineStart` is where the current output line begins in `line`; the
    // output line also carries the continuation's leading space, `extra`.
    std::size_t lineStart = 0;
    std::size_t extra = 0;
    std::size_t lastBreak = 0; // just past the latest break character
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Byte i would make the output line too long: break at the latest
        // place before it, if the line has one; if not, the line stays long
        // until its first break.
        if (extra + (i + 1 - lineStart) > kHeaderFoldLength && lastBreak > lineStart) {
            folded.append(line.substr(lineStart, lastBreak - lineStart));
            folded += kContinuation;
            lineStart = lastBreak;
            extra = 1;
        }
        if (line[i] == '"')
            quoted = !quoted;
        else if (!quoted && isBreakAfter(line[i]))
            lastBreak = i + 1;
    }
    folded.append(line.substr(lineStart));
    return folded;
}

std::string buildRequest(const HttpAddress& address, std::string_view cookies) {
    std::string request = "GET " + address.requestTarget() + " HTTP/1.1" + kEndOfLine;
    addHeader(request, "Content-Type", "text/html");
    if (!address.host.empty())
        addHeader(request, "Host", address.hostValue());
    addHeader(request, "Accept", "text/html, */*");
    addHeader(request, "User-Agent", userAgent());
    if (!cookies.empty())
        addHeader(request, "Cookie", cookies);
    request += kEndOfLine;
    return request;
}
