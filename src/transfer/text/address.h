#pragma once

// From an address text to what a request needs. The grammar, as typed into
// the address box or sent back in a "Location" header:
//
//   address   = [ scheme "://" authority [ "/" ] ] rest
//             / "//" authority [ "/" ] rest        (another host, same scheme)
//   scheme    = 1*( ALPHA / DIGIT / "+" / "-" / "." )  (only at the start)
//   authority = [ userinfo "@" ] host [ ":" port ]  (up to the first "/", "?"
//                                                    or "#")
//   host      = "[" IPv6 literal "]" / name
//   rest      = path document [ "?" query ] [ "#" fragment ]
//
// where the path runs up to and including the last "/" before the query.
// Nothing is decoded; on the wire the target is percent-encoded only where
// a byte may not stand in a request line (encodeRequestTarget).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The client's current address: every request is made relative to it.
struct HttpAddress {
    std::string scheme = "http";
    std::string host;
    std::string portText = "80";
    std::string path;
    std::string document;
    std::string query; // with its "?"

    // The target as it goes on the wire, encoded by encodeRequestTarget.
    std::string requestTarget() const;
    // The target without its query, as cookies match it.
    std::string requestPath() const;
    // The Host header's value: the port is named unless it is exactly the
    // scheme's own, "80" for http and "443" for https.
    std::string hostValue() const;
    // The host as the resolver takes it: an IPv6 literal without brackets.
    std::string connectHost() const;
    bool isSecure() const;
};

// One address text split up, before it meets the current address.
struct AddressParts {
    bool hasAuthority = false; // the text begins with a scheme and "://", or "//"
    // Empty for a network-path reference ("//host/..."), which keeps the
    // current scheme.
    std::string scheme;
    std::string host;
    bool hasPort = false;
    std::string portText;
    std::string path;
    std::string document;
    std::string query;
};

AddressParts splitAddress(std::string_view address);

// Percent-encodes the bytes that may not stand in a request line: controls,
// space, bytes above 127, the double quote, "<", ">", "^", the backtick,
// "{", "|" and "}", and a "%" that does not begin an escape of two
// hexadecimal digits. Everything else, existing escapes too, stays.
std::string encodeRequestTarget(std::string_view target);

// Whether a scheme is https, letter case ignored.
bool isHttpsScheme(std::string_view scheme);

// Joins a relative path to the current one and normalises the result: runs
// of "/" become one and ".." removes the segment before it.
std::string joinPath(std::string_view current, std::string_view path);

// The next current address: `address` taken relative to `current`. Throws
// EIdUnknownProtocol for a host without a port under a scheme that has no
// port we know, and EIdInvalidAddress when a CR, LF or NUL would reach the
// request (one in the dropped fragment does no harm).
HttpAddress resolveAddress(const HttpAddress& current, std::string_view address);

// Four dot-separated decimal numbers of at most 255 each, as a host in
// network byte order; anything else is a name for the resolver.
std::optional<uint32_t> dottedQuad(std::string_view host);

// An address literal as its bytes in network order: 4 for an IPv4 address
// (dottedQuad's rule), 16 for an IPv6 one (with or without its brackets);
// empty for a name.
std::string addressLiteralBytes(std::string_view host);
