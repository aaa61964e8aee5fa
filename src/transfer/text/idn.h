#pragma once

// Host names in any script. A name typed with letters outside ASCII
// ("bücher.example") is looked up, sent, checked against certificates and
// kept in the cookie store in its ASCII form ("xn--bcher-kva.example"), as
// IDNA 2008 with the UTS #46 mapping, non-transitional, gives it: what
// browsers do, so "faß.de" stays "xn--fa-hia.de" and does not become
// "fass.de". libidn2 does the conversion; this is the one place it is called.

#include <string>
#include <string_view>

// The host of an address as it goes to the network. Percent-encoded bytes
// are decoded first, as browsers do ("b%C3%BCcher.example" is
// "bücher.example"); then the name takes its ASCII form. What is left must
// be an IPv6 literal in brackets or a name without the bytes a host name may
// not hold (the URL Standard's forbidden domain code points: controls,
// space, DEL, and "#%/:<>?@[\\]^|"), which would otherwise reach the request
// line, the Host header or a proxy. Throws EIdInvalidHostName, which shows
// a control byte of the host as "%" and its hexadecimal value.
std::string networkHostName(std::string_view host);

// A host without the trailing dot of a fully qualified name ("example.org."
// is "example.org"), as certificates name it and as SNI carries it (RFC
// 6066, 3): the dot changes nothing but the lookup.
std::string_view withoutTrailingDot(std::string_view host);

// Whether the text holds a byte outside ASCII.
bool hasNonAscii(std::string_view text);

// The ASCII form of a host name. A name of ASCII alone is given back as it
// stands (letter case and all), so addresses that worked before send the
// same bytes. The name is UTF-8. Throws EIdInvalidHostName with libidn2's
// reason when the name cannot be converted.
std::string asciiHostName(std::string_view host);
