#pragma once

// Partial answers (206, RFC 9110, 15.3.7 and 14.4): whether one is exactly
// the rest of the file that was asked for, and in what words to say what
// else it is.
//
//   Content-Range = "bytes" SP first "-" last "/" complete-length
//
// "bytes" in any letter case; positions are decimal digits only. A 206 of
// several parts has no Content-Range of its own but the Content-Type
// "multipart/byteranges".

#include "transfer/http/framing.h"
#include "transfer/http/responsehead.h"
#include "transfer/http/validator.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whether a Content-Range value is exactly "bytes <first>-<last>/<total>".
bool rangeIsExactly(std::string_view contentRange, int64_t first, int64_t last, int64_t total);
// Whether a Content-Range value is exactly "bytes <from>-<total - 1>/<total>".
bool rangeContinues(std::string_view contentRange, int64_t from, int64_t total);

// Whether a success answer claims to hold only a part of the file: a 206,
// or another 2xx with a Content-Range that is not the whole of what it
// names.
bool isPartialAnswer(const ResponseHead& head);

// What a partial answer holds, for the texts: "Content-Range: <value>", or
// "several parts (Content-Type: ...)", or "no Content-Range".
std::string partDescription(const ResponseHead& head);

// What the body is coded in (Content-Encoding), for comparing: its codings
// in lower case, "identity" left out, joined by ", "; empty for none.
std::string contentCodings(const ResponseHead& head);

// What is asked of the answer to a range request: the rest from `from` of
// a file of `total` bytes, of the version `validator` names, coded as
// `codings` (contentCodings of the answer the file came with).
struct RangeRequest {
    int64_t from;
    int64_t total;
    const Validator& validator;
    const std::string& codings;
};

// What in a 206 to `asked` does not fit, e.g. `ETag: "v2" where "v1" was
// asked for`; nothing when the 206 is exactly the rest of the same file,
// framed by its length or by the close.
std::optional<std::string> partMismatch(const RangeRequest& asked, const ResponseHead& answer,
                                        const FramingDecision& framing);
