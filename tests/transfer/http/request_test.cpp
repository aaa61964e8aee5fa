// The request text: its lines, and the target as it goes on the wire.

#include "transfer/http/request.h"

#include <gtest/gtest.h>

namespace {

// Fills the four parts these tests vary and leaves scheme and query as HttpAddress sets them; a
// test that needs either assigns it afterwards. The port is text here, while ProxyAddress takes a
// number.
HttpAddress address(std::string host, std::string portText, std::string path,
                    std::string document) {
    HttpAddress a;
    a.host = std::move(host);
    a.portText = std::move(portText);
    a.path = std::move(path);
    a.document = std::move(document);
    return a;
}

// The whole text is compared, so an extra header, another order or a missing line end fails. Path
// and document are joined without a separator, so the path has to bring its closing slash: "/dir/"
// and "file.zip" give "/dir/file.zip". Empty cookies give no Cookie line.
TEST(Request, HasExactlyTheseLinesInThisOrder) {
    EXPECT_EQ(buildRequest(address("h", "8080", "/dir/", "file.zip"), ""),
              "GET /dir/file.zip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h:8080\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "\r\n");
}

// With an empty host the port goes too, and the path is sent as it stands, here without a leading
// slash.
TEST(Request, WithoutAHostHasNoHostLineAndCookiesComeLast) {
    EXPECT_EQ(buildRequest(address("", "80", "h/dir/", "file.zip"), "a=1; b=2"),
              "GET h/dir/file.zip HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "Cookie: a=1; b=2\r\n"
              "\r\n");
}

// A Cookie line over 1,024 characters used to be folded, which servers
// refuse with 400.
TEST(Request, LongCookieLineStaysOneLine) {
    // The 200 cookies make 1,488 characters: 1,090 for the pairs "c0=v" to "c199=v" and 398 for
    // the separators, which is well over 1,024.
    std::string cookies;
    for (int i = 0; i < 200; ++i)
        cookies += (i ? "; c" : "c") + std::to_string(i) + "=v";
    const std::string request = buildRequest(address("h", "80", "/", "f"), cookies);
    // The line ends on both sides are part of the search, so this also proves that nothing splits
    // the value and that Cookie is the last header.
    EXPECT_NE(request.find("\r\nCookie: " + cookies + "\r\n\r\n"), std::string::npos);
    // A folded header goes on after a line end followed by a space, so that pair may occur nowhere
    // in the request.
    EXPECT_EQ(request.find("\r\n "), std::string::npos);
}

// The port is left out by comparing it with the scheme's own: 443 vanishes for HTTPS, but 80 stays
// there, and 443 stays for an address whose scheme was not set. An IPv6 host keeps its brackets,
// which set its colons apart from the one before the port.
TEST(Request, HostValueLeavesOutTheSchemesOwnPort) {
    HttpAddress secure = address("h", "443", "/", "f");
    secure.scheme = "HTTPS";
    EXPECT_NE(buildRequest(secure, "").find("\r\nHost: h\r\n"), std::string::npos);
    secure.portText = "80";
    EXPECT_NE(buildRequest(secure, "").find("\r\nHost: h:80\r\n"), std::string::npos);
    EXPECT_NE(buildRequest(address("h", "443", "/", "f"), "").find("\r\nHost: h:443\r\n"),
              std::string::npos);
    EXPECT_NE(buildRequest(address("[::1]", "8080", "/", "f"), "").find("\r\nHost: [::1]:8080\r\n"),
              std::string::npos);
}

// The name becomes the end of the test's name, so it must be unique and hold letters, digits or
// underscores alone.
struct EncodingCase {
    const char* name;
    std::string target;
    std::string wire;
};

class TargetEncoding : public testing::TestWithParam<EncodingCase> {};

TEST_P(TargetEncoding, GoesOnTheWireAs) {
    EXPECT_EQ(encodeRequestTarget(GetParam().target), GetParam().wire);
}

// A percent sign with two hex digits after it counts as an escape and stays, in its own letter
// case, so an encoded target is not encoded twice. Any other percent sign becomes %25: "/%4" gives
// "/%254". New escapes use capital hex digits.
INSTANTIATE_TEST_SUITE_P(
    Table, TargetEncoding,
    testing::Values(EncodingCase{"SpaceInAName", "/my file.bin", "/my%20file.bin"},
                    EncodingCase{"ControlBytes", std::string("/a\x01\tb\x7f", 6), "/a%01%09b%7F"},
                    EncodingCase{"BytesAbove127", "/\xc3\xbc.zip", "/%C3%BC.zip"},
                    EncodingCase{"Delimiters", "/\"<>^`{|}", "/%22%3C%3E%5E%60%7B%7C%7D"},
                    EncodingCase{"ValidCharactersStay", "/a-b_c.d~e!$&'()*+,;=:@/?q=1&r=/x?",
                                 "/a-b_c.d~e!$&'()*+,;=:@/?q=1&r=/x?"},
                    EncodingCase{"EscapesStay", "/%41%2f%C3%bc", "/%41%2f%C3%bc"},
                    EncodingCase{"LonePercentIsEscaped", "/100%", "/100%25"},
                    EncodingCase{"PercentBeforeOneHexDigit", "/%4", "/%254"},
                    EncodingCase{"PercentBeforeNonHex", "/%zz%4g", "/%25zz%254g"},
                    EncodingCase{"QueryIsEncodedToo", "/f?name=a b&x=\"y\"",
                                 "/f?name=a%20b&x=%22y%22"}),
    [](const auto& tested) { return tested.param.name; });

// Without a user the optional stays empty, which stands for a proxy that wants no login.
ProxyAddress httpProxy(std::optional<std::string> user = {}, std::string password = {}) {
    ProxyAddress proxy;
    proxy.host = "proxy.test";
    proxy.port = 3128;
    proxy.user = std::move(user);
    proxy.password = std::move(password);
    return proxy;
}

TEST(ProxiedRequest, NamesTheWholeAddressAndTheProxysLoginAfterUserAgent) {
    HttpAddress target = address("h", "8080", "/dir/", "my file.zip");
    target.scheme = "HTTP";
    target.query = "?a=1";
    const ProxyAddress proxy = httpProxy("alice", "s3cret");
    EXPECT_EQ(buildRequest(target, "c=1", &proxy),
              "GET http://h:8080/dir/my%20file.zip?a=1 HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h:8080\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"
              "Cookie: c=1\r\n"
              "\r\n");
    // Port 80 is not named, as in the Host value; a proxy without a login
    // gets no credentials; any scheme with a port is plain HTTP on the wire.
    const ProxyAddress anonymous = httpProxy();
    EXPECT_EQ(buildRequest(address("h", "80", "/", "f"), "", &anonymous),
              "GET http://h/f HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "\r\n");
    HttpAddress ftp = address("h", "21", "/", "f");
    ftp.scheme = "ftp";
    EXPECT_TRUE(buildRequest(ftp, "", &anonymous).starts_with("GET http://h:21/f HTTP/1.1\r\n"));
}

// CONNECT names the port even when it is 443, unlike the Host value of an ordinary request.
TEST(ProxiedRequest, ConnectNamesHostAndPortTwice) {
    EXPECT_EQ(buildConnectRequest("xn--bcher-kva.test", 443, httpProxy()),
              "CONNECT xn--bcher-kva.test:443 HTTP/1.1\r\n"
              "Host: xn--bcher-kva.test:443\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "\r\n");
    // A password may hold a colon: Basic credentials are split at the first one, so here the user
    // is "u" and the rest is the password.
    EXPECT_EQ(buildConnectRequest("[::1]", 8443, httpProxy("u", "p:w")),
              "CONNECT [::1]:8443 HTTP/1.1\r\n"
              "Host: [::1]:8443\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Quarrow/quarrow.test)\r\n"
              "Proxy-Authorization: Basic dTpwOnc=\r\n"
              "\r\n");
}

} // namespace
