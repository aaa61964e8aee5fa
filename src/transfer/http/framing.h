#pragma once

// How a response body is delimited, decided from its head in this order:
//   0. a 1xx, 204 or 304 status has no body, whatever the head says
//      (RFC 9112, section 6.3);
//   1. "Transfer-Encoding" contains "chunked": the chunked coding frames it,
//      whatever "Content-Length" says (RFC 9112, section 6.3);
//   2. "Content-Length" is a decimal number of 1 or more: that many bytes;
//   3. "Content-Length" is absent, not a number (beyond 2^63 - 1,
//      9,223,372,036,854,775,807, digits are no number to us) or negative:
//      the body runs until the server closes;
//   4. "Content-Length" is 0: no body.
// Content-Length values that differ from one another, in one header line
// ("5, 6") or in several, fail with EConvertError naming them all: the body's
// end cannot be known (RFC 9112, section 6.3). Repeats of one value count as
// that value.

#include "transfer/http/responsehead.h"

#include <cstdint>

enum class BodyFraming { Length, Chunked, UntilClose, Empty };

struct FramingDecision {
    BodyFraming framing;
    int64_t length = 0; // for Length
};

FramingDecision decideFraming(const ResponseHead& head);
