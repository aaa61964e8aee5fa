#include "platform/droppedlink.h"

#include <string_view>
#include <vector>

namespace {

std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const size_t end = text.find_first_of("\r\n");
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos)
            break;
        // CR LF is one line break.
        const bool crlf = text[end] == '\r' && text.substr(end + 1).starts_with('\n');
        text.remove_prefix(end + (crlf ? 2 : 1));
    }
    return lines;
}

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view kBlank = " \t";
    const size_t first = line.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(kBlank) - first + 1);
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i];
        if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != prefix[i])
            return false;
    }
    return true;
}

// A web link names its scheme and something after the "//".
bool isWebLink(std::string_view line) {
    for (std::string_view scheme : {"http://", "https://"})
        if (startsWithNoCase(line, scheme) && line.size() > scheme.size())
            return true;
    return false;
}

// The first web link among the lines taken, every `step`-th from the first.
std::optional<std::string> firstWebLink(const std::vector<std::string_view>& lines,
                                        size_t step = 1) {
    for (size_t i = 0; i < lines.size(); i += step) {
        const std::string_view line = trimmed(lines[i]);
        if (!line.starts_with('#') && isWebLink(line))
            return std::string(line);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DroppedLink(const DroppedTexts& dropped) {
    if (dropped.uriList)
        if (auto link = firstWebLink(linesOf(*dropped.uriList)))
            return link;
    // Address and title alternate; a title is never taken for a link.
    if (dropped.mozUrl)
        if (auto link = firstWebLink(linesOf(*dropped.mozUrl), 2))
            return link;
    if (dropped.plainText) {
        std::vector<std::string_view> lines = linesOf(*dropped.plainText);
        // Blank lines do not count: a line copied with its line break, as
        // from a terminal, is still one line.
        std::erase_if(lines, [](std::string_view line) { return trimmed(line).empty(); });
        if (lines.size() == 1)
            return firstWebLink(lines);
    }
    return std::nullopt;
}
