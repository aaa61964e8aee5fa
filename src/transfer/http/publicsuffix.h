#pragma once

// The Public Suffix List, as libpsl reads it: the system's copy (Debian's
// publicsuffix package) or libpsl's own, whichever is newer.

#include <string_view>

// Whether `domain` (without a leading ".", any letter case) is a suffix
// under which anyone may register a name: "com", "co.uk", "github.io", and
// a top-level name the list does not know.
bool isPublicSuffix(std::string_view domain);
