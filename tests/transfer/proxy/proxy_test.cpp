// Proxies from the environment: reading a proxy address, the no_proxy rule,
// and which variable a request goes by.

#include "transfer/idhttp.h"
#include "transfer/proxy/proxy.h"
#include "transfer/text/failures.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct ProxyAddressCase {
    const char* name;
    const char* value;
    ProxyKind kind;
    const char* host;
    int32_t port;
    std::optional<std::string> user;
    const char* password;
};

void PrintTo(const ProxyAddressCase& row, std::ostream* out) {
    *out << row.name;
}

const ProxyAddressCase kAddresses[] = {
    {"SchemeHostPort", "http://proxy.example:3128", ProxyKind::Http, "proxy.example", 3128, {}, ""},
    {"NoSchemeIsHttp", "proxy.example:3128", ProxyKind::Http, "proxy.example", 3128, {}, ""},
    {"NoPortIs1080", "http://proxy.example", ProxyKind::Http, "proxy.example", 1080, {}, ""},
    {"EmptyPortIs1080", "proxy.example:", ProxyKind::Http, "proxy.example", 1080, {}, ""},
    {"TrailingSlash", "http://10.0.0.1:8080/", ProxyKind::Http, "10.0.0.1", 8080, {}, ""},
    {"PathIgnored", "http://10.0.0.1:8080/any/path", ProxyKind::Http, "10.0.0.1", 8080, {}, ""},
    {"SpacesAround", "  http://p:1  ", ProxyKind::Http, "p", 1, {}, ""},
    {"Socks5", "socks5://127.0.0.1:1080", ProxyKind::Socks5, "127.0.0.1", 1080, {}, ""},
    {"Socks5h", "socks5h://p:9050", ProxyKind::Socks5h, "p", 9050, {}, ""},
    {"SchemeLetterCase", "SOCKS5H://p", ProxyKind::Socks5h, "p", 1080, {}, ""},
    {"HttpLetterCase", "HTTP://p:3", ProxyKind::Http, "p", 3, {}, ""},
    {"IPv6InBrackets", "http://[::1]:3128", ProxyKind::Http, "::1", 3128, {}, ""},
    {"IPv6WithoutPort", "socks5://[fe80::1]", ProxyKind::Socks5, "fe80::1", 1080, {}, ""},
    {"UserAndPassword", "http://alice:s3cret@p:3128", ProxyKind::Http, "p", 3128, "alice",
     "s3cret"},
    {"UserAlone", "http://alice@p:3128", ProxyKind::Http, "p", 3128, "alice", ""},
    {"PercentDecoded", "http://al%69ce:p%40ss%3Aw%25rd@p", ProxyKind::Http, "p", 1080, "alice",
     "p@ss:w%rd"},
    {"LoneOrShortPercentKept", "http://u:100%@p", ProxyKind::Http, "p", 1080, "u", "100%"},
    {"LastAtEndsTheLogin", "http://u:p@ss@p:1", ProxyKind::Http, "p", 1, "u", "p@ss"},
    {"ColonInThePassword", "http://u:a:b@p", ProxyKind::Http, "p", 1080, "u", "a:b"},
    // The host comes after the last "@", whatever "/" the login holds.
    {"SlashInThePassword", "http://alice:1234/abcd@127.0.0.1:3128", ProxyKind::Http, "127.0.0.1",
     3128, "alice", "1234/abcd"},
    {"SlashesAndAtsInTheLogin", "socks5h://a/b:c@d/e@p:9/x", ProxyKind::Socks5h, "p", 9, "a/b",
     "c@d/e"},
    {"PathAfterTheLogin", "http://u:pw@p:3/a/b", ProxyKind::Http, "p", 3, "u", "pw"},
    {"HostNameInItsOwnScript",
     "http://прокси.example:3128",
     ProxyKind::Http,
     "xn--h1adldfi.example",
     3128,
     {},
     ""},
    {"HighestPort", "p:65535", ProxyKind::Http, "p", 65535, {}, ""},
};

class ProxyAddressRows : public testing::TestWithParam<ProxyAddressCase> {};

TEST_P(ProxyAddressRows, ReadsAs) {
    const ProxyAddressCase& row = GetParam();
    const ProxyAddress proxy = parseProxyAddress(row.value, "http_proxy");
    EXPECT_EQ(proxy.kind, row.kind);
    EXPECT_EQ(proxy.host, row.host);
    EXPECT_EQ(proxy.port, row.port);
    EXPECT_EQ(proxy.user, row.user);
    EXPECT_EQ(proxy.password, row.password);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ProxyAddressRows, testing::ValuesIn(kAddresses),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct BadAddressCase {
    const char* name;
    const char* value;
    const char* reason;
};

void PrintTo(const BadAddressCase& row, std::ostream* out) {
    *out << row.name;
}

const BadAddressCase kBadAddresses[] = {
    {"Empty", "http://", "it names no host"},
    {"OnlyALogin", "http://user:s3cret@", "it names no host"},
    {"OnlyAPort", ":3128", "it names no host"},
    {"HttpsProxy", "https://p:443", "its scheme is not http, socks5 or socks5h"},
    {"Socks4", "socks4://user:s3cret@p", "its scheme is not http, socks5 or socks5h"},
    {"PortNotANumber", "http://p:31x8", "its port is not a number from 1 to 65535"},
    {"PortZero", "http://p:0", "its port is not a number from 1 to 65535"},
    {"PortTooHigh", "http://p:65536", "its port is not a number from 1 to 65535"},
    {"PortSigned", "http://p:+80", "its port is not a number from 1 to 65535"},
    {"UnclosedBracket", "http://[::1:3128", "its IPv6 address has no closing \"]\""},
    {"GarbageAfterBracket", "http://[::1]x", "its port is not a number from 1 to 65535"},
    {"HostNameThatCannotBeConverted", "http://\xe2\x98\x83.example", "its host name is not valid"},
    {"SpaceInTheHost", "http://pro xy:3128", "its host name is not valid"},
    {"EscapeInTheHost", "http://p\x1b[1m:3128", "its host name is not valid"},
    {"SocksPasswordWithoutAUser", "socks5://:s3cret@p",
     "its SOCKS5 login has a password but no user name"},
    {"SocksUserTooLong",
     "socks5://"
     "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"
     "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"
     "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu:pw@p",
     "a SOCKS5 user name or password is 255 bytes at most"},
};

class BadProxyAddressRows : public testing::TestWithParam<BadAddressCase> {};

TEST_P(BadProxyAddressRows, FailNamingTheVariableAndNeverShowTheValue) {
    const BadAddressCase& row = GetParam();
    try {
        parseProxyAddress(row.value, "HTTPS_PROXY");
        FAIL() << "read without a failure";
    } catch (const EIdBadProxyAddress& failure) {
        EXPECT_EQ(failure.Message(),
                  std::string("The proxy address in HTTPS_PROXY cannot be used: ") + row.reason +
                      ".");
        EXPECT_EQ(failure.Message().find("s3cret"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Addresses, BadProxyAddressRows, testing::ValuesIn(kBadAddresses),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(ProxyAddress, ShownWithoutItsLoginAndSendsBasicCredentials) {
    const ProxyAddress proxy = parseProxyAddress("HTTP://alice:s3cret@[::1]:3128/", "http_proxy");
    EXPECT_EQ(proxy.shown(), "http://[::1]:3128");
    EXPECT_EQ(parseProxyAddress("socks5h://a:b@p", "all_proxy").shown(), "socks5h://p:1080");
    // RFC 7617's own example, and one whose length needs padding.
    ProxyAddress aladdin;
    aladdin.user = "Aladdin";
    aladdin.password = "open sesame";
    EXPECT_EQ(aladdin.basicAuthorization(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(proxy.basicAuthorization(), "Basic YWxpY2U6czNjcmV0");
    EXPECT_TRUE(proxy.hasLogin());
    EXPECT_TRUE(parseProxyAddress("u@p", "http_proxy").hasLogin());
    EXPECT_FALSE(parseProxyAddress(":@p", "http_proxy").hasLogin());
    EXPECT_FALSE(parseProxyAddress("p", "http_proxy").hasLogin());
}

struct NoProxyCase {
    const char* name;
    const char* noProxy;
    const char* host;
    bool covered;
};

void PrintTo(const NoProxyCase& row, std::ostream* out) {
    *out << row.name;
}

const NoProxyCase kNoProxy[] = {
    {"Name", "example.com", "example.com", true},
    {"NameLetterCase", "Example.COM", "example.com", true},
    {"Subdomain", "example.com", "www.example.com", true},
    {"DeeperSubdomain", "example.com", "a.b.example.com", true},
    {"NotAnotherNameEndingAlike", "example.com", "notexample.com", false},
    {"NotAParent", "www.example.com", "example.com", false},
    {"LeadingDot", ".example.com", "www.example.com", true},
    {"LeadingDotCoversTheNameItself", ".example.com", "example.com", true},
    {"StarDot", "*.example.com", "www.example.com", true},
    {"TrailingDotOfTheItem", "example.com.", "www.example.com", true},
    {"TrailingDotOfTheHost", "example.com", "example.com.", true},
    {"InAList", "a.test, example.com ,b.test", "example.com", true},
    {"NotInAList", "a.test,b.test", "example.com", false},
    {"EmptyItems", ",, ,example.com,", "example.com", true},
    {"EmptyList", "", "example.com", false},
    {"Star", "*", "example.com", true},
    {"StarCoversAddresses", "*", "10.1.2.3", true},
    {"StarAmongOthers", "a.test,*", "example.com", true},
    {"ItemInItsOwnScript", "bücher.example", "xn--bcher-kva.example", true},
    {"Localhost", "localhost", "localhost", true},
    {"NameNeverCoversAnAddress", "localhost", "127.0.0.1", false},
    {"AddressNeverCoversAName", "127.0.0.1", "localhost", false},
    {"IPv4", "127.0.0.1", "127.0.0.1", true},
    {"IPv4Other", "127.0.0.1", "127.0.0.2", false},
    {"IPv4Range", "10.0.0.0/8", "10.200.3.4", true},
    {"IPv4RangeOutside", "10.0.0.0/8", "11.0.0.1", false},
    {"IPv4RangeNotOnABoundary", "192.168.1.0/23", "192.168.0.7", true},
    {"IPv4RangeNotOnABoundaryOutside", "192.168.1.0/23", "192.168.2.7", false},
    {"IPv4Slash32", "10.0.0.1/32", "10.0.0.1", true},
    {"IPv4Slash0", "0.0.0.0/0", "8.8.8.8", true},
    {"IPv4BitsTooMany", "10.0.0.1/33", "10.0.0.1", false},
    {"IPv4BitsNotANumber", "10.0.0.1/x", "10.0.0.1", false},
    {"IPv6", "::1", "[::1]", true},
    {"IPv6InBrackets", "[::1]", "[::1]", true},
    {"IPv6HostWithoutBrackets", "::1", "::1", true},
    {"IPv6Range", "fe80::/10", "[fe80::1:2]", true},
    {"IPv6RangeInBrackets", "[fd00::]/8", "[fd12::1]", true},
    {"IPv6RangeOutside", "fe80::/10", "[fec0::1]", false},
    {"IPv6NeverCoversIPv4", "::/0", "10.0.0.1", false},
    {"IPv4NeverCoversIPv6", "0.0.0.0/0", "[::1]", false},
    {"NoHost", "*", "", false},
};

class NoProxyRows : public testing::TestWithParam<NoProxyCase> {};

TEST_P(NoProxyRows, Covers) {
    EXPECT_EQ(noProxyCovers(GetParam().noProxy, GetParam().host), GetParam().covered);
}

INSTANTIATE_TEST_SUITE_P(Lists, NoProxyRows, testing::ValuesIn(kNoProxy),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct SettingCase {
    const char* name;
    ProxyEnvironment environment;
    bool secure;
    std::optional<std::string> variable; // nullopt: no proxy
};

void PrintTo(const SettingCase& row, std::ostream* out) {
    *out << row.name;
}

const SettingCase kSettings[] = {
    {"Nothing", {}, false, std::nullopt},
    {"HttpLowerCase", {{"http_proxy", "p"}}, false, "http_proxy"},
    {"HttpUpperCaseIgnored", {{"HTTP_PROXY", "p"}}, false, std::nullopt},
    {"HttpProxyNotForHttps", {{"http_proxy", "p"}}, true, std::nullopt},
    {"HttpsLowerCase", {{"https_proxy", "p"}}, true, "https_proxy"},
    {"HttpsUpperCase", {{"HTTPS_PROXY", "p"}}, true, "HTTPS_PROXY"},
    {"HttpsLowerCaseFirst", {{"https_proxy", "p"}, {"HTTPS_PROXY", "q"}}, true, "https_proxy"},
    {"HttpsProxyNotForHttp", {{"https_proxy", "p"}}, false, std::nullopt},
    {"AllForHttp", {{"all_proxy", "p"}}, false, "all_proxy"},
    {"AllForHttps", {{"ALL_PROXY", "p"}}, true, "ALL_PROXY"},
    {"AllLowerCaseFirst", {{"all_proxy", "p"}, {"ALL_PROXY", "q"}}, true, "all_proxy"},
    {"SpecificBeforeAll", {{"https_proxy", "p"}, {"all_proxy", "q"}}, true, "https_proxy"},
    {"UpperCaseHttpsBeforeAll", {{"HTTPS_PROXY", "p"}, {"all_proxy", "q"}}, true, "HTTPS_PROXY"},
    {"UpperCaseHttpFallsToAll", {{"HTTP_PROXY", "p"}, {"all_proxy", "q"}}, false, "all_proxy"},
    {"EmptyMeansNone", {{"http_proxy", ""}, {"all_proxy", "q"}}, false, std::nullopt},
    {"EmptyLowerCaseHidesUpperCase",
     {{"https_proxy", ""}, {"HTTPS_PROXY", "q"}},
     true,
     std::nullopt},
    {"EmptyAll", {{"all_proxy", ""}, {"ALL_PROXY", "q"}}, true, std::nullopt},
};

class ProxySettingRows : public testing::TestWithParam<SettingCase> {};

TEST_P(ProxySettingRows, ComesFrom) {
    const SettingCase& row = GetParam();
    const auto setting = proxySetting(row.environment, row.secure);
    EXPECT_EQ(setting ? std::optional(setting->variable) : std::nullopt, row.variable);
}

INSTANTIATE_TEST_SUITE_P(Variables, ProxySettingRows, testing::ValuesIn(kSettings),
                         [](const auto& tested) { return std::string(tested.param.name); });

HttpAddress addressOf(std::string scheme, std::string host) {
    HttpAddress address;
    address.scheme = std::move(scheme);
    address.host = std::move(host);
    return address;
}

TEST(ProxyFor, NoProxyLowerCaseFirstAndBadValuesFailOnlyWhenUsed) {
    const ProxyEnvironment environment = {{"http_proxy", "http://p:3128"},
                                          {"https_proxy", "https://p:443"},
                                          {"no_proxy", "direct.test"},
                                          {"NO_PROXY", "upper.test"}};
    EXPECT_EQ(proxyFor(environment, addressOf("http", "a.test"))->hostPort(), "p:3128");
    EXPECT_EQ(proxyFor(environment, addressOf("HTTP", "www.direct.test")), std::nullopt);
    EXPECT_NE(proxyFor(environment, addressOf("http", "upper.test")), std::nullopt);
    EXPECT_EQ(proxyFor({{"http_proxy", "p"}, {"NO_PROXY", "upper.test"}},
                       addressOf("http", "upper.test")),
              std::nullopt);
    // An address without a host has nothing to name to a proxy.
    EXPECT_EQ(proxyFor(environment, addressOf("http", "")), std::nullopt);
    // A value that cannot be read fails the request that would use it, and
    // only that one.
    EXPECT_EQ(proxyFor(environment, addressOf("https", "x.direct.test")), std::nullopt);
    EXPECT_THROW(proxyFor(environment, addressOf("https", "a.test")), EIdBadProxyAddress);
}

// Sets environment variables for one test and puts back what was there.
class ScopedVariables {
  public:
    explicit ScopedVariables(const ProxyEnvironment& variables) {
        for (const auto& [name, value] : variables) {
            const char* was = std::getenv(name.c_str());
            m_was.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
            ::setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, was] : m_was) {
            if (was)
                ::setenv(name.c_str(), was->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_was;
};

TEST(ProcessEnvironment, TheClientStartsWithTheProxyVariablesOfTheProcess) {
    const ProxyEnvironment variables = {{"http_proxy", "http://a:1"}, {"https_proxy", "http://b:2"},
                                        {"HTTPS_PROXY", "c"},         {"all_proxy", ""},
                                        {"ALL_PROXY", "socks5h://d"}, {"no_proxy", "e.test"},
                                        {"NO_PROXY", "f.test"}};
    ScopedVariables set(variables);
    ScopedVariables ignored({{"HTTP_PROXY", "http://from-a-cgi-header:1"}, {"ftp_proxy", "g"}});
    EXPECT_EQ(processProxyEnvironment(), variables);
    EXPECT_EQ(TIdHTTP().Environment, variables);
}

} // namespace
