/*
 * Checks which web link, if there is one, is taken from the formats that a drop offers. Each case
 * fills up to three texts, a URI list, a browser's address-and-title list and plain text, and
 * DroppedLink gets them in that order of preference. A format without an http or https link passes
 * the choice on to the next, and no link at all gives an empty optional.
 */
#include "platform/droppedlink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using Text = std::optional<std::string>;

struct Case {
    const char* name;
    // In the three inputs an empty optional means that the drop lacks the format, while "" means
    // that it is there with nothing in it. Both lead to no link, but they are separate cases in
    // the table.
    Text uriList;
    Text mozUrl;
    Text plainText;
    Text link; // what the address box gets; none leaves it as it is
};

// The line rules differ by format. A URI list is searched line by line, past comments and local
// files. In the browser's format every second line is a title and is skipped, even one that reads
// as a link. Plain text counts just when it is a single line, so two links in it give none. The
// link is returned as written, with its capitals and percent codes, but without the spaces around
// it.
const Case kCases[] = {
    // text/uri-list
    {"one link", "https://example.com/file.zip\r\n", {}, {}, "https://example.com/file.zip"},
    {"without a line break", "http://example.com/a", {}, {}, "http://example.com/a"},
    {"a comment first",
     "# from a page\r\nhttp://example.com/a\r\n",
     {},
     {},
     "http://example.com/a"},
    {"a local file", "file:///home/user/file.zip\r\n", {}, {}, {}},
    {"local files and then a link",
     "file:///home/user/a\r\nfile:///home/user/b\r\nhttps://example.com/c\r\nhttp://example.com/d",
     {},
     {},
     "https://example.com/c"},
    {"several links",
     "http://example.com/1\nhttps://example.com/2\n",
     {},
     {},
     "http://example.com/1"},
    {"another scheme", "ftp://example.com/file\r\nmailto:someone@example.com", {}, {}, {}},
    {"the scheme in capitals", "HTTPS://Example.com/File", {}, {}, "HTTPS://Example.com/File"},
    {"a scheme and nothing more", "http://\r\n", {}, {}, {}},
    {"a scheme that only begins like one", "httpx://example.com/\r\nhttp:/example.com", {}, {}, {}},
    {"spaces around the line", "  https://example.com/a \t\r\n", {}, {}, "https://example.com/a"},
    {"percent-encoded, kept so",
     "https://example.com/a%20b?x=1#top",
     {},
     {},
     "https://example.com/a%20b?x=1#top"},
    {"empty", "", {}, {}, {}},
    // text/x-moz-url: address, title, address, title ...
    {"a browser's link",
     {},
     "https://example.com/file.zip\nThe file",
     {},
     "https://example.com/file.zip"},
    {"a title that looks like a link is no link",
     {},
     "file:///tmp/page.html\nhttps://example.com/title\nhttp://example.com/second\nSecond",
     {},
     "http://example.com/second"},
    {"only a local file", {}, "file:///tmp/a\nA file", {}, {}},
    // text/plain
    {"plain text of one line",
     {},
     {},
     "https://example.com/file.zip",
     "https://example.com/file.zip"},
    {"plain text with its line break", {}, {}, "http://example.com/a\n", "http://example.com/a"},
    {"plain text of several lines", {}, {}, "http://example.com/a\nhttp://example.com/b", {}},
    {"plain words", {}, {}, "download this", {}},
    {"a path", {}, {}, "/home/user/file.zip", {}},
    // Which format counts
    {"the uri list before the rest", "https://example.com/list", "https://example.com/moz\nTitle",
     "https://example.com/plain", "https://example.com/list"},
    {"a file manager's file with its path as text",
     "file:///home/user/a.zip",
     {},
     "/home/user/a.zip",
     {}},
    {"a list without a web link gives way to the browser's link",
     "file:///tmp/a",
     "http://example.com/moz\nTitle",
     {},
     "http://example.com/moz"},
    {"nothing offered", {}, {}, {}, {}},
};

TEST(DroppedLink, TakesTheFirstWebLinkOfTheFirstFormatThatHasOne) {
    for (const Case& c : kCases)
        EXPECT_EQ(DroppedLink({c.uriList, c.mozUrl, c.plainText}), c.link) << c.name;
}

} // namespace
