/*
 * Turns a response head into a framing decision; an absent header is read as empty text, which is
 * neither chunked nor a number.
 */
#include "transfer/framing.h"

#include "transfer/textrules.h"

FramingDecision decideFraming(const ResponseHead& head) {
    if (containsNoCase(head.value("Transfer-Encoding").value_or(""), "chunked"))
        return {BodyFraming::Chunked};
    const auto length = parseDecimal32(head.value("Content-Length").value_or(""));
    if (!length || *length < 0)
        return {BodyFraming::UntilClose};
    if (*length == 0)
        return {BodyFraming::Empty};
    return {BodyFraming::Length, *length};
}
