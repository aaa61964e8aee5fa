#include "transfer/request.h"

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
                         std::string_view extraLines) {
    std::string request = "GET " + address.requestTarget() + " HTTP/1.1" + kEndOfLine;
    addHeader(request, "Content-Type", "text/html");
    if (!address.host.empty())
        addHeader(request, "Host", address.hostValue());
    addHeader(request, "Accept", "text/html, */*");
    addHeader(request, "User-Agent", userAgent());
    if (!cookies.empty())
        addHeader(request, "Cookie", cookies);
    request += extraLines;
    request += kEndOfLine;
    return request;
}
