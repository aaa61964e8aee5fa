// A name in its own script, looked up for real: nss_wrapper, preloaded into
// this test alone by ctest (LD_PRELOAD=libnss_wrapper.so with
// NSS_WRAPPER_HOSTS), answers from a hosts file of the build that maps the
// ASCII forms of "bücher.test" and "www.bücher.test" to 127.0.0.1, so the
// test needs no change to /etc/hosts. nginx serves https with a certificate
// for the ASCII form; the download goes direct, and through a SOCKS5 proxy
// that looks the name up itself (it inherits the hosts file).

#include "served_root.h"
#include "support/proxy_servers.h"
#include "support/wire_support.h"

#include <netdb.h>

namespace {

constexpr std::size_t kFileSize = 1024 * 1024;
constexpr char kAsciiName[] = "xn--bcher-kva.test";
constexpr char kTypedName[] = "bücher.test";

bool resolves(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const bool resolved = ::getaddrinfo(name, nullptr, &hints, &found) == 0;
    if (found)
        ::freeaddrinfo(found);
    return resolved;
}

class IdnLookup : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_content = new std::string(patternBytes(kFileSize));
        s_root = new TemporaryDirectory;
        writeFile(s_root->path() + "/file.bin", *s_content);
        s_certificates =
            new TestCertificates(std::string("DNS:") + kAsciiName + ",DNS:www." + kAsciiName);
        s_nginx = new NginxServer(s_root->path(), &s_certificates->files());
        s_socks = new SocksServer;
    }
    static void TearDownTestSuite() {
        delete s_socks;
        delete s_nginx;
        delete s_certificates;
        delete s_root;
        delete s_content;
    }
    void SetUp() override {
        ASSERT_TRUE(resolves(kAsciiName))
            << kAsciiName << " does not resolve: run this test through ctest, which preloads "
            << "libnss_wrapper.so (Debian package libnss-wrapper) with its hosts file";
    }

    static GetResult get(const ProxyEnvironment& environment, const std::string& address) {
        TrustedAuthority trusted(s_certificates->files().authority);
        RecordingClient client;
        client.http.Environment = environment;
        return client.get(address);
    }
    static std::string httpsUrl(const std::string& host) {
        return "https://" + host + ":" + std::to_string(s_nginx->httpsPort()) + "/file.bin";
    }
    static std::string httpUrl(const std::string& host) {
        return "http://" + host + ":" + std::to_string(s_nginx->port()) + "/file.bin";
    }

    static std::string* s_content;
    static TemporaryDirectory* s_root;
    static TestCertificates* s_certificates;
    static NginxServer* s_nginx;
    static SocksServer* s_socks;
};

std::string* IdnLookup::s_content = nullptr;
TemporaryDirectory* IdnLookup::s_root = nullptr;
TestCertificates* IdnLookup::s_certificates = nullptr;
NginxServer* IdnLookup::s_nginx = nullptr;
SocksServer* IdnLookup::s_socks = nullptr;

TEST_F(IdnLookup, HttpsFromTheNameAsTypedWithACertificateForItsAsciiForm) {
    // Percent-encoded as browsers send it too; a trailing dot is for the
    // lookup alone, never for the certificate's name.
    for (const std::string host :
         {kTypedName, "BÜCHER.Test", "www.bücher.test", "b%C3%BCcher.test", "bücher.test."}) {
        const GetResult result = get({}, httpsUrl(host));
        EXPECT_EQ(result.failure, std::nullopt) << host;
        EXPECT_TRUE(result.complete) << host;
        EXPECT_TRUE(result.body == *s_content) << host;
    }
}

TEST_F(IdnLookup, ASocks5hProxyLooksUpTheAsciiForm) {
    const GetResult result =
        get({{"https_proxy", s_socks->address("socks5h")}}, httpsUrl(kTypedName));
    EXPECT_EQ(result.failure, std::nullopt);
    EXPECT_TRUE(result.body == *s_content);
}

TEST_F(IdnLookup, NoProxyInItsOwnScriptCoversTheNameAndItsSubdomains) {
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort());
    for (const std::string host : {kTypedName, "www.bücher.test"}) {
        const GetResult result = get(
            {{"http_proxy", unreachable}, {"no_proxy", "other.test,bücher.test"}}, httpUrl(host));
        EXPECT_EQ(result.failure, std::nullopt) << host;
        EXPECT_TRUE(result.body == *s_content) << host;
    }
    EXPECT_EQ(
        get({{"http_proxy", unreachable}, {"no_proxy", ".www.bücher.test"}}, httpUrl(kTypedName))
            .failure,
        "Socket Error # 10061\r\nConnection refused.\r\nThe proxy " + unreachable +
            " cannot be reached.");
}

} // namespace
