#pragma once

// How a response body is delimited, decided from its head in this order:
//   1. "Transfer-Encoding" contains "chunked": the chunked coding frames it,
//      whatever "Content-Length" says (RFC 9112, section 6.3);
//   2. "Content-Length" is a decimal number of 1 or more: that many bytes;
//   3. "Content-Length" is absent, not a number (2,147,483,648 and more are
//      not numbers to us) or negative: the body runs until the server closes;
//   4. "Content-Length" is 0: no body.

#include "transfer/responsehead.h"

#include <cstdint>

enum class BodyFraming { Length, Chunked, UntilClose, Empty };

struct FramingDecision {
    BodyFraming framing;
    int32_t length = 0; // for Length
};

FramingDecision decideFraming(const ResponseHead& head);
