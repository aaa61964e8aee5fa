// Redirects on the wire: where the next request goes, on which connection,
// with which cookies, and how many are followed.

#include "support/wire_support.h"

using namespace script;

namespace {

const std::string kOk = "HTTP/1.1 200 OK";

// `redirects` redirects on one connection, from /r0 on, then a final reply.
WireCase chain(std::string name, int redirects, std::string finalReply) {
    // Only the name, address, server and requests are filled in here; the caller must set the
    // outcome it expects.
    WireCase wireCase;
    wireCase.name = std::move(name);
    wireCase.address = "http://{host}/r0";
    // All steps go into one script, so a client that opened a new connection for a redirect would
    // not match.
    ConnectionScript steps;
    // The expected requests are joined into one string, because the list in WireCase has one
    // string for each connection, not for each request.
    std::string requests;
    // Request i asks for /r0, /r1 and so on and is sent one number further: with 14 redirects the
    // loop covers /r0 to /r13, and the last reply points to /r14.
    for (int i = 0; i < redirects; ++i) {
        steps.push_back(request());
        steps.push_back(send(found("/r" + std::to_string(i + 1))));
        requests += requestText("/r" + std::to_string(i), "{host}");
    }
    // The last target still has to be asked for, so there is one request more than redirects: 15
    // for 14. With no redirects this is the only one.
    steps.push_back(request());
    steps.push_back(send(std::move(finalReply)));
    requests += requestText("/r" + std::to_string(redirects), "{host}");
    wireCase.server = {steps};
    wireCase.requests = {requests};
    return wireCase;
}

// Where the connection is kept, the requests are joined in one string; where it is closed, or the
// redirect's body is given up, a second script and a second string follow. The events and the
// stored body are those of the final reply alone, so the bytes of a redirect's own page must not
// show up in them.
std::vector<WireCase> redirectCases() {
    const std::string big = patternBytes(100000);
    // Its size is repeated as text in the Content-Length of the first case, so the two must change
    // together. If they differed, the next status line would be looked for at the wrong place.
    const std::string page = patternBytes(160);
    std::vector<WireCase> cases = {
        {"RedirectWithAPageThenTheBody",
         "http://{host}/a/file.zip",
         {{request(),
           send("HTTP/1.1 302 Found\r\nLocation: http://{host}/b/file.zip\r\nContent-Length: "
                "160\r\n\r\n" +
                page),
           request(), send(head(kOk, {"Content-Length: 100000"})), pause(200), send(big)}},
         {requestText("/a/file.zip", "{host}") + requestText("/b/file.zip", "{host}")},
         "Begin(100000) Work(32768) Work(65536) Work(98304) Work(100000) End",
         std::nullopt,
         big,
         std::nullopt,
         true},
        {"RelativeLocationAfterADirectory",
         "http://{host}/a/c/index.html",
         {{request(), send(found("../b/x.zip")), request(),
           send(head(kOk, {"Content-Length: 2"}) + "ok")}},
         {requestText("/a/c/index.html", "{host}") + requestText("/a/b/x.zip", "{host}")},
         "Begin(2) Work(2) End",
         std::nullopt,
         "ok",
         std::nullopt,
         true},
        {"CookieOfARedirectGoesWithTheNextRequest",
         "http://{host}/login",
         {{request(), send(found("/file.zip", {"Set-Cookie: id=42; Path=/"})), request(),
           send(head(kOk, {"Content-Length: 2"}) + "ok")}},
         {requestText("/login", "{host}") + requestText("/file.zip", "{host}", "id=42")},
         "Begin(2) Work(2) End",
         std::nullopt,
         "ok",
         std::nullopt,
         true},
        {"ConnectionCloseMeansANewConnection",
         "http://{host}/a",
         {{request(), send(found("/b", {"Connection: close"}))},
          {request(), send(head(kOk, {"Content-Length: 2"}) + "ok")}},
         {requestText("/a", "{host}"), requestText("/b", "{host}")},
         "Begin(2) Work(2) End",
         std::nullopt,
         "ok",
         std::nullopt,
         true},
        {"RedirectHeadCutByTheCloseIsFollowed",
         "http://{host}/a",
         {{request(), send("HTTP/1.1 302 Found\r\nLocation: /b\r\n"), close()},
          {request(), send(head(kOk, {"Content-Length: 2"}) + "ok")}},
         {requestText("/a", "{host}"), requestText("/b", "{host}")},
         "Begin(2) Work(2) End",
         std::nullopt,
         "ok",
         std::nullopt,
         true},
        {"LocationOnASuccessIsFollowed",
         "http://{host}/a",
         {{request(), send(head(kOk, {"Location: /b", "Content-Length: 3"}) + "abc"), request(),
           send(head(kOk, {"Content-Length: 2"}) + "ok")}},
         {requestText("/a", "{host}") + requestText("/b", "{host}")},
         "Begin(2) Work(2) End",
         std::nullopt,
         "ok",
         std::nullopt,
         true},
        {"RedirectBodyGivenUpAfterFourSeconds",
         "http://{host}/a",
         {{request(), send("HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 10\r\n\r\n12345"),
           pause(6000)},
          {request(), send(head(kOk, {"Content-Length: 2"}) + "ok")}},
         {requestText("/a", "{host}"), requestText("/b", "{host}")},
         "Begin(2) Work(2) End",
         std::nullopt,
         "ok",
         std::nullopt,
         true},
        // A redirect status without a place to go used to be followed to the
        // current directory until the limit ran out.
        {"RedirectStatusWithoutLocationFails",
         "http://{host}/a",
         {{request(), send("HTTP/1.1 301 Moved Permanently\r\nContent-Length: 0\r\n\r\n")}},
         {requestText("/a", "{host}")},
         "",
         std::nullopt,
         "",
         "HTTP/1.1 301 Moved Permanently",
         false},
    };

    // The highest number of redirects that is still followed: the reply to the 15th request is the
    // file itself.
    WireCase fourteen =
        chain("FourteenRedirectsAreFollowed", 14, head(kOk, {"Content-Length: 2"}) + "ok");
    fourteen.events = "Begin(2) Work(2) End";
    fourteen.body = "ok";
    fourteen.complete = true;
    cases.push_back(fourteen);

    // A 15th redirect used to end the get normally with nothing, and the
    // progress window waited for ever.
    WireCase fifteen = chain("FifteenthRedirectFails", 14, found("/r15"));
    // The 14 redirects of the loop are followed, and the final reply is one more. Its status line
    // becomes the failure, and as /r15 is not among the expected requests, the client must not ask
    // for it.
    fifteen.failure = "HTTP/1.1 302 Found";
    cases.push_back(fifteen);
    return cases;
}

} // namespace

QUARROW_WIRE_CASES(RedirectWire, redirectCases());
