/*
 * Turns a response head into the way its body ends: the status is tested first, then
 * Transfer-Encoding, then the length, and the first test that decides returns. Content-Length is
 * read last, so values that conflict throw only when the first two tests left the question open.
 */
#include "transfer/http/framing.h"

#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

namespace {

bool hasNoBody(int32_t statusCode) {
    return (statusCode >= 100 && statusCode <= 199) || statusCode == 204 || statusCode == 304;
}

// The one Content-Length value of the head; empty when there is none.
std::string contentLength(const ResponseHead& head) {
    const std::vector<std::string> lines = head.values("Content-Length");
    std::string first;
    bool found = false;
    bool differ = false;
    for (const std::string& line : lines) {
        for (const std::string_view value : listItems(line)) {
            // The flag, not an empty text, marks the first value, so that an empty item would
            // still count as one to compare with.
            if (!found)
                first = value;
            else if (value != first)
                differ = true;
            found = true;
        }
    }
    // Thrown after the loop, so that the text holds all the lines: "5" and "6" give "5, 6".
    if (differ) {
        std::string all;
        for (const std::string& line : lines)
            all += (all.empty() ? "" : ", ") + line;
        throw EConvertError(all);
    }
    return first;
}

} // namespace

FramingDecision decideFraming(const ResponseHead& head) {
    if (hasNoBody(head.statusCode))
        return {BodyFraming::Empty};
    if (containsNoCase(head.value("Transfer-Encoding").value_or(""), "chunked"))
        return {BodyFraming::Chunked};
    const auto length = parseDecimal64(contentLength(head));
    if (!length || *length < 0)
        return {BodyFraming::UntilClose};
    if (*length == 0)
        return {BodyFraming::Empty};
    return {BodyFraming::Length, *length};
}
