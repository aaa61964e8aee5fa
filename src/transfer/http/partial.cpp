/*
 * Reads Content-Range strictly and compares a partial answer with the rest of the file that was
 * asked for. parseContentRange yields numbers or nothing, and the range tests build on it, so a
 * value that cannot be read matches no request. partMismatch goes through range, version, codings
 * and framing in that order and returns the text of the first that does not fit.
 */
#include "transfer/http/partial.h"

#include "transfer/text/textrules.h"

namespace {

// "bytes" in any letter case, then one space (RFC 9110, 14.4).
constexpr std::string_view kRangeUnit = "bytes ";

// Both first and last are inclusive, as in the header: 0 and 499 are 500 bytes.
struct ByteRange {
    int64_t first, last, total;
};

// The decimal digits of a byte position, nothing else: no sign, no spaces.
std::optional<int64_t> position(std::string_view text) {
    // A leading sign or space is refused before parsing, so that "-5" cannot become a position
    // whatever parseDecimal64 accepts.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    return parseDecimal64(text);
}

std::optional<ByteRange> parseContentRange(std::string_view value) {
    value = trimSpaces(value);
    if (value.size() < kRangeUnit.size() ||
        !equalsNoCase(value.substr(0, kRangeUnit.size()), kRangeUnit))
        return std::nullopt;
    value.remove_prefix(kRangeUnit.size());
    // For "bytes 0-499/1234" the text left is "0-499/1234": the dash is at 1, the slash at 5, and
    // the three characters between them are "499".
    const std::size_t dash = value.find('-');
    const std::size_t slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash)
        return std::nullopt;
    const auto first = position(value.substr(0, dash));
    const auto last = position(value.substr(dash + 1, slash - dash - 1));
    const auto total = position(value.substr(slash + 1));
    if (!first || !last || !total)
        return std::nullopt;
    return ByteRange{*first, *last, *total};
}

bool isMultipart(const ResponseHead& head) {
    const std::string type = head.value("Content-Type").value_or("");
    // Only the start is compared, because a boundary parameter follows the type.
    return asciiLowered(trimSpaces(type)).starts_with("multipart/byteranges");
}

std::string codingsShown(const std::string& codings) {
    return codings.empty() ? "none" : codings;
}

} // namespace

bool rangeIsExactly(std::string_view contentRange, int64_t first, int64_t last, int64_t total) {
    const auto range = parseContentRange(contentRange);
    return range && range->first == first && range->last == last && range->total == total;
}

bool rangeContinues(std::string_view contentRange, int64_t from, int64_t total) {
    return rangeIsExactly(contentRange, from, total - 1, total);
}

bool isPartialAnswer(const ResponseHead& head) {
    if (head.statusCode == 206)
        return true;
    if (!isSuccess(head.statusCode))
        return false;
    const auto value = head.value("Content-Range");
    if (!value)
        return false;
    const auto range = parseContentRange(*value);
    // An unreadable range counts as partial, so that the body is not taken for the whole file.
    // "bytes 0-99/100" is whole, "bytes 0-49/100" is not.
    return !range || range->first != 0 || range->last != range->total - 1;
}

std::string partDescription(const ResponseHead& head) {
    if (isMultipart(head))
        return "several parts (Content-Type: " + head.value("Content-Type").value_or("") + ")";
    if (const auto range = head.value("Content-Range"))
        return "Content-Range: " + *range;
    return "no Content-Range";
}

std::string contentCodings(const ResponseHead& head) {
    std::string codings;
    for (const std::string& value : head.values("Content-Encoding"))
        for (const std::string_view item : listItems(value)) {
            const std::string coding = asciiLowered(item);
            if (coding.empty() || coding == "identity")
                continue;
            // The order of the codings is kept, as it is the order they were applied in: "gzip,
            // br" and "br, gzip" do not compare equal.
            codings += (codings.empty() ? "" : ", ") + coding;
        }
    return codings;
}

std::optional<std::string> partMismatch(const RangeRequest& asked, const ResponseHead& answer,
                                        const FramingDecision& framing) {
    const std::string range = answer.value("Content-Range").value_or("");
    // Several parts are refused even if a Content-Range would fit, since such a body holds part
    // headers between the bytes.
    if (isMultipart(answer) || !rangeContinues(range, asked.from, asked.total))
        return partDescription(answer) + " where bytes " + std::to_string(asked.from) + "-" +
               std::to_string(asked.total - 1) + "/" + std::to_string(asked.total) +
               " was asked for";
    if (auto version = versionMismatch(asked.validator, answer))
        return version;
    if (const std::string codings = contentCodings(answer); codings != asked.codings)
        return "Content-Encoding " + codingsShown(codings) + " where the file had " +
               codingsShown(asked.codings);
    // The rest is the bytes themselves, up to the total's end: a coding of
    // the transfer, or a length that says otherwise, is no such rest.
    if (const auto coding = answer.value("Transfer-Encoding"))
        return "Transfer-Encoding: " + *coding;
    // From 600 of 1000, 400 bytes are left, and a Content-Length of 1000 would be a mismatch.
    const int64_t left = asked.total - asked.from;
    if (framing.framing == BodyFraming::Length && framing.length != left)
        return "Content-Length: " + std::to_string(framing.length) + " where " +
               std::to_string(left) + " bytes are left";
    // An Empty framing ends here, for example from "Content-Length: 0". UntilClose passes, because
    // the range has already told how many bytes to expect.
    if (framing.framing != BodyFraming::Length && framing.framing != BodyFraming::UntilClose)
        return "a body that is not the " + std::to_string(left) + " bytes left";
    return std::nullopt;
}
