#include "transfer/http/request.h"

#include "transfer/maker.h"

namespace {

constexpr char kEndOfLine[] = "\r\n";
void addHeader(std::string& request, std::string_view name, std::string_view value) {
    request += name;
    request += ": ";
    request += value;
    request += kEndOfLine;
}

} // namespace

std::string userAgent() {
    return std::string("Mozilla/3.0 (compatible; Quarrow/") + kMakerDomain + ")";
}

std::string buildRequest(const HttpAddress& address, std::string_view cookies,
                         const ProxyAddress* httpProxy, std::string_view extraLines) {
    // The absolute form says "http" whatever scheme was typed: the request
    // is a plain HTTP one to that host and port.
    const std::string target = httpProxy ? "http://" + address.hostValue() + address.requestTarget()
                                         : address.requestTarget();
    std::string request = "GET " + target + " HTTP/1.1" + kEndOfLine;
    addHeader(request, "Content-Type", "text/html");
    if (!address.host.empty())
        addHeader(request, "Host", address.hostValue());
    addHeader(request, "Accept", "text/html, */*");
    addHeader(request, "User-Agent", userAgent());
    if (httpProxy && httpProxy->hasLogin())
        addHeader(request, "Proxy-Authorization", httpProxy->basicAuthorization());
    if (!cookies.empty())
        addHeader(request, "Cookie", cookies);
    request += extraLines;
    request += kEndOfLine;
    return request;
}

std::string buildConnectRequest(std::string_view host, int32_t port, const ProxyAddress& proxy) {
    const std::string authority = std::string(host) + ":" + std::to_string(port);
    std::string request = "CONNECT " + authority + " HTTP/1.1" + kEndOfLine;
    addHeader(request, "Host", authority);
    addHeader(request, "User-Agent", userAgent());
    if (proxy.hasLogin())
        addHeader(request, "Proxy-Authorization", proxy.basicAuthorization());
    request += kEndOfLine;
    return request;
}
