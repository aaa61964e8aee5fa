#pragma once

// What names a version of a file, so that a range of it may be asked for
// (RFC 9110, 8.8 and 13.1.5). Only what fits its grammar is used: a
// server's bytes go back into a request only as one of these.
//
//   entity-tag  = [ "W/" ] DQUOTE *etagc DQUOTE
//   etagc       = %x21 / %x23-7E / %x80-FF
//   HTTP-date   = IMF-fixdate / rfc850-date / asctime-date
//   IMF-fixdate = day-name "," SP 2DIGIT SP month SP 4DIGIT SP time SP "GMT"
//   rfc850-date = day-name-l "," SP 2DIGIT "-" month "-" 2DIGIT SP time SP "GMT"
//   asctime     = day-name SP month SP ( 2DIGIT / SP DIGIT ) SP time SP 4DIGIT
//   time        = 2DIGIT ":" 2DIGIT ":" 2DIGIT
//
// Names of days and months, and "GMT", are matched as they are written.

#include "transfer/http/responsehead.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Whether `value` is one strong entity tag, nothing around it.
bool isStrongEntityTag(std::string_view value);

// Seconds since 1970-01-01 00:00:00 UTC; nothing when `text` is no HTTP
// date. Two-digit years from 70 on are 19xx, the others 20xx.
std::optional<int64_t> parseHttpDate(std::string_view text);

// A Last-Modified date is a validator only when the file had not changed
// for at least this long when the response was made (RFC 9110, 8.8.2.2):
// within the same second two versions can have the same date.
inline constexpr int64_t kStrongDateSeconds = 60;

struct Validator {
    enum class Kind { EntityTag, Date };
    Kind kind;
    std::string text; // as it goes into If-Range
};

// The validator of a response, if it has a sound one: its ETag when that is
// a strong entity tag; when it has no ETag at all, its Last-Modified when
// that is an HTTP date at least kStrongDateSeconds before its Date. An
// ETag that is weak or malformed rules a date out (RFC 9110, 13.1.5).
std::optional<Validator> resumeValidator(const ResponseHead& head);

// What in `answer` names another version than `validator` does, e.g.
// `ETag: "v2" where "v1" was asked for`; nothing when it names the same.
std::optional<std::string> versionMismatch(const Validator& validator, const ResponseHead& answer);
