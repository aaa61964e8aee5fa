// The request text and the folding of long header lines.

#include "transfer/request.h"

#include <gtest/gtest.h>

namespace {

// Sets the four parts these tests vary; scheme and query keep HttpAddress's own defaults, so a
// test that depends on either assigns it afterwards.
HttpAddress address(std::string host, std::string portText, std::string path,
                    std::string document) {
    HttpAddress a;
    a.host = std::move(host);
    a.portText = std::move(portText);
    a.path = std::move(path);
    a.document = std::move(document);
    return a;
}

TEST(Request, HasExactlyTheseLinesInThisOrder) {
    EXPECT_EQ(buildRequest(address("h", "8080", "/dir/", "file.zip"), ""),
              "GET /dir/file.zip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h:8080\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "\r\n");
}

// The path "h/dir/" goes out as it stands: no slash is put in front when the host is empty, and
// port 80 shows up nowhere. An empty cookie string, as in the test above, leaves out the Cookie
// line altogether.
TEST(Request, WithoutAHostHasNoHostLineAndCookiesComeLast) {
    EXPECT_EQ(buildRequest(address("", "80", "h/dir/", "file.zip"), "a=1; b=2"),
              "GET h/dir/file.zip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "Cookie: a=1; b=2\r\n"
              "\r\n");
}

std::string unfolded(std::string text) {
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at))
        text.erase(at, 2);
    return text;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos;
         from = at + 2, at = text.find("\r\n", from))
        lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

std::string cookieLineOf(std::size_t length) {
    std::string line = "Cookie: ";
    for (int i = 0; line.size() < length; ++i)
        line += "name" + std::to_string(i) + "=value; ";
    line.resize(length);
    return line;
}

TEST(Folding, LineOf1024CharactersStays) {
    const std::string line = cookieLineOf(1024);
    EXPECT_EQ(foldHeaderLine(line), line);
}

TEST(Folding, LineOf1025CharactersFoldsAfterASpace) {
    const std::string line = cookieLineOf(1025);
    const std::string folded = foldHeaderLine(line);
    const std::vector<std::string> lines = linesOf(folded);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_LE(lines[0].size(), 1024u);
    EXPECT_EQ(lines[0].back(), ' ');
    EXPECT_EQ(lines[1].front(), ' ');
    // Taking the line breaks out leaves the line with one more space.
    EXPECT_EQ(unfolded(folded),
              line.substr(0, lines[0].size()) + " " + line.substr(lines[0].size()));
}

TEST(Folding, EveryLineOfAVeryLongLineFits) {
    const std::string line = cookieLineOf(5000);
    const std::vector<std::string> lines = linesOf(foldHeaderLine(line));
    EXPECT_GE(lines.size(), 5u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].size(), 1024u) << "line " << i;
        if (i > 0) {
            EXPECT_EQ(lines[i].front(), ' ') << "line " << i;
        }
    }
}

TEST(Folding, BreaksAfterCommasAndTabsButNotBetweenQuotes) {
    const std::string quoted = "\"" + std::string(600, 'q') + ", " + std::string(600, 'q') + "\"";
    const std::string line = "X: a," + quoted + "\tb";
    // The quoted text cannot be broken, so its line stays too long until
    // the tab after it.
    EXPECT_EQ(linesOf(foldHeaderLine(line)),
              (std::vector<std::string>{"X: a,", " " + quoted + "\t", " b"}));
}

TEST(Folding, LineWithoutABreakStaysWhole) {
    const std::string line = "X:" + std::string(2000, 'x');
    EXPECT_EQ(foldHeaderLine(line), line);
}

TEST(Request, LongCookieLineGoesFolded) {
    std::string cookies;
    for (int i = 0; i < 200; ++i)
        cookies += (i ? "; c" : "c") + std::to_string(i) + "=v";
    const std::string request = buildRequest(address("h", "80", "/", "f"), cookies);
    EXPECT_NE(request.find("\r\n c"), std::string::npos);
    for (const std::string& line : linesOf(request))
        EXPECT_LE(line.size(), 1024u);
}

} // namespace
