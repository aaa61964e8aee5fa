// Statuses that end the get with their status line, and what their bodies
// may do meanwhile.

#include "support/wire_support.h"

using namespace script;

namespace {

// Both the status line the server sends and the failure text expected back, so it holds no line
// end; the case that cuts the head short adds the CR LF by hand.
const std::string kNotFound = "HTTP/1.1 404 Not Found";
// The path and the {host} mark must match those in kRequest: this is what the client is given,
// that is what the server should receive.
const std::string kAddress = "http://{host}/missing.zip";
const std::string kRequest = requestText("/missing.zip", "{host}");

// The way the page ends can change the failure text. With 9 bytes declared and 3 sent, a close
// still gives the status line, but silence gives "Read Timeout", and a close inside a 9-byte chunk
// gives kClosedGracefully. Each case expects a single request, so a retry, or a second try after
// the 401, would not match.
std::vector<WireCase> failureCases() {
    // Named fields must follow the order in which WireCase declares them, and those left out keep
    // their defaults.
    return {
        {.name = "NotFoundWithAPage",
         .address = kAddress,
         .server = {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not here!")}},
         .requests = {kRequest},
         .failure = kNotFound},
        {.name = "NotFoundWithAChunkedPage",
         .address = kAddress,
         .server = {{request(), send(head(kNotFound, {"Transfer-Encoding: chunked"}) +
                                     "9\r\nnot here!\r\n0\r\n\r\n")}},
         .requests = {kRequest},
         .failure = kNotFound},
        {.name = "NotFoundPageClosedShort",
         .address = kAddress,
         .server = {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not"), close()}},
         .requests = {kRequest},
         .failure = kNotFound},
        {.name = "NotFoundChunkedPageClosedShort",
         .address = kAddress,
         .server = {{request(), send(head(kNotFound, {"Transfer-Encoding: chunked"}) + "9\r\nnot"),
                     close()}},
         .requests = {kRequest},
         .failure = kClosedGracefully},
        {.name = "NotFoundPageGivenUpAfterTwoSeconds",
         .address = kAddress,
         .server = {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not"), pause(4000)}},
         .requests = {kRequest},
         .failure = "Read Timeout"},
        {.name = "NotFoundHeadCutByTheClose",
         .address = kAddress,
         .server = {{request(), send(kNotFound + "\r\nContent-Length: 9\r\n"), close()}},
         .requests = {kRequest},
         .failure = kNotFound},
        {.name = "StatusLineWithoutACode",
         .address = kAddress,
         .server = {{request(), send("garbage\r\n\r\n"), close()}},
         .requests = {kRequest},
         .failure = "garbage"},
        {.name = "UnauthorizedOffersNoCredentials",
         .address = kAddress,
         .server = {{request(),
                     send(head("HTTP/1.1 401 Unauthorized",
                               {"WWW-Authenticate: Basic realm=\"files\"", "Content-Length: 0"}))}},
         .requests = {kRequest},
         .failure = "HTTP/1.1 401 Unauthorized"},
    };
}

} // namespace

QUARROW_WIRE_CASES(FailureWire, failureCases());
