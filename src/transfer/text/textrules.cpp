/*
 * Parses, compares and escapes short pieces of addresses and headers byte by byte, without the
 * locale, so letter case is folded for A to Z alone. Both decimal parsers share one template, and
 * the comparisons that ignore case rest on asciiLower. The views that trimSpaces and listItems
 * return point into the caller's text, which must outlive them.
 */
#include "transfer/text/textrules.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <type_traits>

namespace {

template <class T> std::optional<T> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // A lone sign or a second one, as in "+-5", ends here.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    // Parsing the magnitude unsigned keeps the most negative value reachable.
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // from_chars stops at the first non-digit without an error, so the end is compared too: "12a"
    // parses as 12 but leaves "a" and is refused.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    // The negative side reaches one further: for int32_t the limit is 2147483647, or 2147483648
    // after a minus sign.
    const Unsigned limit =
        static_cast<Unsigned>(std::numeric_limits<T>::max()) + (negative ? 1 : 0);
    if (magnitude > limit)
        return std::nullopt;
    // Unsigned subtraction wraps where negating a signed value could overflow: for "-2147483648"
    // it yields 2147483648 again, which converts to the lowest int32_t.
    if (negative)
        return static_cast<T>(Unsigned(0) - magnitude);
    return static_cast<T>(magnitude);
}

} // namespace

bool isValidPort(int32_t port) {
    return port >= 1 && port <= kLargestPort;
}

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowered(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = asciiLower(c);
    return result;
}

std::optional<int32_t> parseDecimal32(std::string_view text) {
    return parseDecimal<int32_t>(text);
}

std::optional<int64_t> parseDecimal64(std::string_view text) {
    return parseDecimal<int64_t>(text);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a trailing "%4" stays as it is. Decoded bytes
        // are not scanned again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

void appendPercentEscape(std::string& text, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    text += '%';
    text += kHex[byte >> 4];
    text += kHex[byte & 0xf];
}

// A "%" already in the input is not escaped, so the result is for reading and cannot be decoded
// back reliably.
std::string shownInText(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f)
            appendPercentEscape(shown, byte);
        else
            shown += c;
    }
    return shown;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    return true;
}

bool containsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size())
        return false;
    // An empty part matches at the first position, even in an empty text.
    for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
        if (equalsNoCase(text.substr(i, part.size()), part))
            return true;
    return false;
}

std::vector<std::string_view> listItems(std::string_view text) {
    std::vector<std::string_view> items;
    for (;;) {
        const std::size_t comma = text.find(',');
        // Without a comma the count is npos and substr takes the whole rest, so an empty text
        // yields one empty item.
        items.push_back(trimSpaces(text.substr(0, comma)));
        if (comma == std::string_view::npos)
            return items;
        text.remove_prefix(comma + 1);
    }
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}
