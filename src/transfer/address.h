#pragma once

// From an address text to what a request needs. The grammar, as typed into
// the address box or sent back in a "Location" header:
//
//   address   = [ scheme "://" authority [ "/" rest ] ] / rest
//   authority = [ userinfo "@" ] host [ ":" port ]      (up to the first "/")
//   rest      = path document [ "?" query ] [ "#" fragment ]
//
// where the path runs up to and including the last "/" before the query.
// Nothing is percent-encoded or decoded: the bytes go on the wire as typed.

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

    std::string requestTarget() const { return path + document + query; }
    // The Host header's value: the port is named unless it is exactly "80".
    std::string hostValue() const;
};

// One address text split up, before it meets the current address.
struct AddressParts {
    bool hasAuthority = false; // the text holds "://"
    std::string scheme;
    std::string host;
    bool hasPort = false;
    std::string portText;
    std::string path;
    std::string document;
    std::string query;
};

AddressParts splitAddress(std::string_view address);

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
