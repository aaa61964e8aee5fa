#pragma once

#include <optional>
#include <string>

// What a drop brought, in the formats a link comes in, each as UTF-8 text;
// a format the drop did not offer is empty.
struct DroppedTexts {
    // text/uri-list (RFC 2483): one URI a line, "#" lines are comments.
    std::optional<std::string> uriList;
    // text/x-moz-url, as browsers give it: an address line, then its title
    // line, for each link.
    std::optional<std::string> mozUrl;
    // text/plain.
    std::optional<std::string> plainText;
};

// The web address a drop gives the address box: the first http or https
// link of the first format that holds one, in the order above; plain text
// counts only when it is one line. A local file, another scheme or a text
// of several lines gives nothing. Spaces around a line are not part of it;
// nothing else of the link is changed.
std::optional<std::string> DroppedLink(const DroppedTexts& dropped);
