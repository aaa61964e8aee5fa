#pragma once

// Host names in any script. A name typed with letters outside ASCII
// ("bücher.example") is looked up, sent, checked against certificates and
// kept in the cookie store in its ASCII form ("xn--bcher-kva.example"), as
// IDNA 2008 with the UTS #46 mapping, non-transitional, gives it: what
// browsers do, so "faß.de" stays "xn--fa-hia.de" and does not become
// "fass.de". libidn2 does the conversion; this is the one place it is called.

#include <string>
#include <string_view>

// Whether the text holds a byte outside ASCII.
bool hasNonAscii(std::string_view text);

// The ASCII form of a host name. A name of ASCII alone is given back as it
// stands (letter case and all), so addresses that worked before send the
// same bytes. The name is UTF-8. Throws EIdInvalidHostName with libidn2's
// reason when the name cannot be converted.
std::string asciiHostName(std::string_view host);
