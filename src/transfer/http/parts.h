#pragma once

// Whether a body is fetched in parts over several connections, the lines of
// a part request, and what the answer to one means. Pure rules; the get
// loop asks.
//
// A body is fetched in parts when its length is known and at least
// kMinPartsBody, its answer offered "Accept-Ranges: bytes", and it has a
// validator (validator.h): below that, or without those, one connection as
// ever. A part is asked for as
//   Range: bytes=<first>-<last>
//   If-Range: <validator>
// and its answer continues the body only when it is a 206 whose
// Content-Range is exactly "bytes <first>-<last>/<total>", of the same
// version (the same validator) and the same Content-Encoding, framed by
// that many bytes or by the close; never chunked, never several ranges.

#include "transfer/http/framing.h"
#include "transfer/http/pieces.h"
#include "transfer/http/responsehead.h"
#include "transfer/http/validator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Smaller bodies come over one connection: a few MiB are there before a
// second connection would have measured anything.
inline constexpr int64_t kMinPartsBody = 8 * 1024 * 1024;

// What the parts of one body must agree with: taken from the answer that
// delivers it.
struct PartsBody {
    int64_t total;
    Validator validator;
    std::string codings; // as contentCodings (partial.h) gives them
};

// The body's terms when it is fetched in parts; nothing when it comes over
// one connection.
std::optional<PartsBody> partsBodyOf(const ResponseHead& head, const FramingDecision& framing);

// Whether an Accept-Ranges value offers byte ranges: "bytes" among its
// items, in any letter case (RFC 9110, 14.3); "none" offers none.
bool offersByteRanges(const ResponseHead& head);

// The header lines a part request adds, each ending in CR LF.
std::string partRequestLines(const PartsBody& body, ByteSpan part);

// What to do with the answer to a part request:
//   Continue  read it into the part;
//   Decline   close that connection and open no more; the part goes back to
//             the plan (a 200 of the same version, a 416, a 429, a 503, any
//             other status, a part that does not fit);
//   Restart   the file changed (a 200 or a 206 with a validator of its own
//             that names another version): start the whole body over from
//             its first byte, one version only.
enum class PartVerdict { Continue, Decline, Restart };
PartVerdict judgePart(const PartsBody& body, ByteSpan part, const ResponseHead& head,
                      const FramingDecision& framing);
