#pragma once

// Dates of the cookie "Expires" attribute, read the tolerant way of
// RFC 6265, section 5.1.1: the text splits at delimiters into tokens, and
// the first token of each kind found gives the time (hh:mm:ss), the day of
// the month (1 or 2 digits), the month (its first three letters) and the
// year (2 to 4 digits; 70 to 99 mean 19xx, 0 to 69 mean 20xx). So all of
//   Sun, 06 Nov 1994 08:49:37 GMT
//   Sunday, 06-Nov-94 08:49:37 GMT
//   Sun Nov  6 08:49:37 1994
// read the same. Always UTC.

#include <chrono>
#include <optional>
#include <string_view>

// Cookie times count milliseconds, which reach far enough for any date a
// cookie can name (nanoseconds would end in 2262).
using CookieTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

std::optional<CookieTime> parseCookieDate(std::string_view text);
