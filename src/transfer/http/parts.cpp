#include "transfer/http/parts.h"

#include "transfer/http/resume.h"
#include "transfer/text/textrules.h"

namespace {

constexpr int32_t kOk = 200;
constexpr int32_t kPartialContent = 206;

// The unit and the one space after it (RFC 9110, 14.4).
constexpr std::string_view kBytesUnit = "bytes ";

// A byte position: decimal digits only, no sign, no spaces.
std::optional<int64_t> bytePosition(std::string_view digits) {
    if (digits.empty() || digits.front() < '0' || digits.front() > '9')
        return std::nullopt;
    return parseDecimal64(digits);
}

std::string encodingOf(const ResponseHead& head) {
    return std::string(trimSpaces(head.value("Content-Encoding").value_or("")));
}

} // namespace

bool offersByteRanges(const ResponseHead& head) {
    for (const std::string& value : head.values("Accept-Ranges"))
        for (const std::string_view item : listItems(value))
            if (equalsNoCase(item, "bytes"))
                return true;
    return false;
}

std::optional<PartsBody> partsBodyOf(const ResponseHead& head, const FramingDecision& framing) {
    if (head.statusCode != kOk || framing.framing != BodyFraming::Length ||
        framing.length < kMinPartsBody || !offersByteRanges(head))
        return std::nullopt;
    std::optional<std::string> validator = resumeValidator(head);
    if (!validator)
        return std::nullopt;
    return PartsBody{framing.length, std::move(*validator), encodingOf(head)};
}

bool rangeIsExactly(std::string_view contentRange, int64_t first, int64_t last, int64_t total) {
    contentRange = trimSpaces(contentRange);
    if (contentRange.size() < kBytesUnit.size() ||
        !equalsNoCase(contentRange.substr(0, kBytesUnit.size()), kBytesUnit))
        return false;
    const std::string_view span = contentRange.substr(kBytesUnit.size());
    const std::size_t dash = span.find('-');
    const std::size_t slash = span.find('/', dash == std::string_view::npos ? 0 : dash);
    if (dash == std::string_view::npos || slash == std::string_view::npos)
        return false;
    return bytePosition(span.substr(0, dash)) == first &&
           bytePosition(span.substr(dash + 1, slash - dash - 1)) == last &&
           bytePosition(span.substr(slash + 1)) == total;
}

std::string partRequestLines(const PartsBody& body, ByteSpan part) {
    return "Range: bytes=" + std::to_string(part.first) + "-" + std::to_string(part.end - 1) +
           "\r\nIf-Range: " + body.validator + "\r\n";
}

PartVerdict judgePart(const PartsBody& body, ByteSpan part, const ResponseHead& head,
                      const FramingDecision& framing) {
    const bool answered =
        (head.statusCode == kOk || head.statusCode == kPartialContent) && head.location().empty();
    if (!answered)
        return PartVerdict::Decline;
    // Another version, whole or in part: never spliced onto this one.
    const std::optional<std::string> validator = resumeValidator(head);
    if (validator && *validator != body.validator)
        return PartVerdict::Restart;
    // A 200 of this version: the server does not serve parts after all. A
    // part without a validator cannot be told to be of this version.
    if (head.statusCode != kPartialContent || !validator)
        return PartVerdict::Decline;
    const bool sameCoding = equalsNoCase(encodingOf(head), body.encoding);
    const bool exact = rangeIsExactly(head.value("Content-Range").value_or(""), part.first,
                                      part.end - 1, body.total);
    const bool framed =
        framing.framing == BodyFraming::UntilClose ||
        (framing.framing == BodyFraming::Length && framing.length == part.end - part.first);
    return sameCoding && exact && framed ? PartVerdict::Continue : PartVerdict::Decline;
}
