// Redirects on the wire: where the next request goes, on which connection,
// with which cookies, and how many are followed.

#include "support/wire_support.h"

using namespace script;

namespace {

// `redirects` redirects on one connection, from /r0 on, then a final reply.
WireCase chain(std::string name, int redirects, std::string finalReply) {
    ConnectionScript steps;
    std::string requests;
    for (int i = 0; i < redirects; ++i) {
        steps.push_back(request());
        steps.push_back(send(found("/r" + std::to_string(i + 1))));
        requests += requestText("/r" + std::to_string(i), "{host}");
    }
    steps.push_back(request());
    steps.push_back(send(std::move(finalReply)));
    requests += requestText("/r" + std::to_string(redirects), "{host}");
    return {.name = std::move(name),
            .address = "http://{host}/r0",
            .server = {steps},
            .requests = {requests}};
}

std::vector<WireCase> redirectCases() {
    const std::string big = patternBytes(100000);
    const std::string page = patternBytes(160);
    return {
        {.name = "RedirectWithAPageThenTheBody",
         .address = "http://{host}/a/file.zip",
         .server = {{request(),
                     send(head("HTTP/1.1 302 Found",
                               {"Location: http://{host}/b/file.zip", "Content-Length: 160"}) +
                          page),
                     request(), send(head(kOkStatus, {"Content-Length: 100000"})), pause(200),
                     send(big)}},
         .requests = {requestText("/a/file.zip", "{host}") + requestText("/b/file.zip", "{host}")},
         .events = "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End",
         .body = big,
         .complete = true},
        followedRedirect("RelativeLocationAfterADirectory", "/a/c/index.html", "../b/x.zip",
                         "/a/b/x.zip"),
        deliversOk({.name = "CookieOfARedirectGoesWithTheNextRequest",
                    .address = "http://{host}/login",
                    .server = {{request(), send(found("/file.zip", {"Set-Cookie: id=42; Path=/"})),
                                request(), send(kOkReply)}},
                    .requests = {requestText("/login", "{host}") +
                                 requestText("/file.zip", "{host}", "id=42")}}),
        // Cookies on paths: the whole path before the query counts, a path
        // covers only what lies below it segment by segment, one name lives
        // on two paths, the longest path goes first, an empty value is sent,
        // Max-Age outweighs Expires, and "Set-Cookie2" reads the same.
        deliversOk(
            {.name = "CookiesOfARedirectChainGoWhereTheirPathsSay",
             .address = "http://{host}/login?to=file",
             .server = {{request(),
                         send(found("/download?id=1",
                                    {"Set-Cookie: session=abc; Path=/",
                                     "Set-Cookie: dl=1; Path=/download", "Set-Cookie: deep=2",
                                     "Set-Cookie2: empty=", "Set-Cookie: foo=x; Path=/foo"})),
                         request(),
                         send(found("/foobar/file.bin",
                                    {"Set-Cookie: session=new; Path=/download",
                                     "Set-Cookie: old=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT; "
                                     "Max-Age=600; Path=/"})),
                         request(), send(found("/download/file.bin")), request(), send(kOkReply)}},
             .requests =
                 {requestText("/login?to=file", "{host}") +
                  requestText("/download?id=1", "{host}", "dl=1; session=abc; deep=2; empty=") +
                  requestText("/foobar/file.bin", "{host}", "session=abc; deep=2; empty=; old=1") +
                  requestText("/download/file.bin", "{host}",
                              "dl=1; session=new; session=abc; deep=2; empty=; old=1")}}),
        deliversOk({.name = "ConnectionCloseMeansANewConnection",
                    .address = "http://{host}/a",
                    .server = {{request(), send(found("/b", {"Connection: close"}))},
                               {request(), send(kOkReply)}},
                    .requests = {requestText("/a", "{host}"), requestText("/b", "{host}")}}),
        deliversOk({.name = "RedirectHeadCutByTheCloseIsFollowed",
                    .address = "http://{host}/a",
                    .server = {{request(), send("HTTP/1.1 302 Found\r\nLocation: /b\r\n"), close()},
                               {request(), send(kOkReply)}},
                    .requests = {requestText("/a", "{host}"), requestText("/b", "{host}")}}),
        deliversOk(
            {.name = "LocationOnASuccessIsFollowed",
             .address = "http://{host}/a",
             .server = {{request(),
                         send(head(kOkStatus, {"Location: /b", "Content-Length: 3"}) + "abc"),
                         request(), send(kOkReply)}},
             .requests = {requestText("/a", "{host}") + requestText("/b", "{host}")}}),
        deliversOk(
            {.name = "RedirectBodyGivenUpAfterFourSeconds",
             .address = "http://{host}/a",
             .server =
                 {{request(),
                   send("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 10\r\n\r\n12345"),
                   pause(6000)},
                  {request(), send(kOkReply)}},
             .requests = {requestText("/a", "{host}"), requestText("/b", "{host}")}}),
        // A redirect status without a place to go used to be followed to the
        // current directory until the limit ran out.
        {.name = "RedirectStatusWithoutLocationFails",
         .address = "http://{host}/a",
         .server = {{request(),
                     send("HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n")}},
         .requests = {requestText("/a", "{host}")},
         .failure = "HTTP/1.1 301 Moved Permanently"},
        deliversOk(chain("FourteenRedirectsAreFollowed", 14, kOkReply)),
        // A 15th redirect used to end the get normally with nothing, and the
        // progress window waited for ever.
        failsWith("HTTP/1.1 302 Found", chain("FifteenthRedirectFails", 14, found("/r15"))),
    };
}

} // namespace

QUARROW_WIRE_CASES(RedirectWire, redirectCases());
