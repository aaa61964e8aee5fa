/*
 * Holds the rules for fetching one body in parts. partsBodyOf takes total, validator and codings
 * from the first answer, partRequestLines puts them into a request, and judgePart holds each
 * part's answer against the same terms, so that bytes of two versions or codings are not mixed.
 */
#include "transfer/http/parts.h"

#include "transfer/http/partial.h"
#include "transfer/text/textrules.h"

namespace {

constexpr int32_t kOk = 200;
constexpr int32_t kPartialContent = 206;

} // namespace

bool offersByteRanges(const ResponseHead& head) {
    for (const std::string& value : head.values("Accept-Ranges"))
        for (const std::string_view item : listItems(value))
            if (equalsNoCase(item, "bytes"))
                return true;
    return false;
}

std::optional<PartsBody> partsBodyOf(const ResponseHead& head, const FramingDecision& framing) {
    // Length framing is required because the total is what the pieces are cut from.
    if (head.statusCode != kOk || framing.framing != BodyFraming::Length ||
        framing.length < kMinPartsBody || !offersByteRanges(head))
        return std::nullopt;
    // Without a validator, If-Range would have nothing to send and a changed file could go
    // unnoticed between parts.
    std::optional<Validator> validator = resumeValidator(head);
    if (!validator)
        return std::nullopt;
    return PartsBody{framing.length, std::move(*validator), contentCodings(head)};
}

std::string partRequestLines(const PartsBody& body, ByteSpan part) {
    // ByteSpan ends before its end, while Range names the last byte: the span 0 to 500 becomes
    // "bytes=0-499".
    return "Range: bytes=" + std::to_string(part.first) + "-" + std::to_string(part.end - 1) +
           "\r\nIf-Range: " + body.validator.text + "\r\n";
}

PartVerdict judgePart(const PartsBody& body, ByteSpan part, const ResponseHead& head,
                      const FramingDecision& framing) {
    const bool answered =
        (head.statusCode == kOk || head.statusCode == kPartialContent) && head.location().empty();
    // Tested before the version, so that a 503 page with an ETag of its own declines the part and
    // does not restart the body.
    if (!answered)
        return PartVerdict::Decline;
    // Another version, whole or in part, that names itself: never spliced
    // onto this one. One that names no version at all cannot be told to be
    // of this one.
    if (versionMismatch(body.validator, head))
        return resumeValidator(head) ? PartVerdict::Restart : PartVerdict::Decline;
    // A 200 of this version: the server does not serve parts after all.
    if (head.statusCode != kPartialContent)
        return PartVerdict::Decline;
    const bool sameCoding = contentCodings(head) == body.codings;
    const bool exact = rangeIsExactly(head.value("Content-Range").value_or(""), part.first,
                                      part.end - 1, body.total);
    // A body that runs until the close states no length, so there the exact Content-Range alone
    // tells how many bytes belong to the part.
    const bool framed =
        framing.framing == BodyFraming::UntilClose ||
        (framing.framing == BodyFraming::Length && framing.length == part.end - part.first);
    return sameCoding && exact && framed ? PartVerdict::Continue : PartVerdict::Decline;
}
