// Statuses that end the get with their status line, and what their bodies
// may do meanwhile.

#include "support/wire_support.h"

using namespace script;

namespace {

const std::string kNotFound = "HTTP/1.1 404 Not Found";
const std::string kAddress = "http://{host}/missing.zip";
const std::string kRequest = requestText("/missing.zip", "{host}");

std::vector<WireCase> failureCases() {
    return {
        {"NotFoundWithAPage",
         kAddress,
         {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not here!")}},
         {kRequest},
         "",
         std::nullopt,
         "",
         kNotFound,
         false},
        {"NotFoundWithAChunkedPage",
         kAddress,
         {{request(),
           send(head(kNotFound, {"Transfer-Encoding: chunked"}) + "9\r\nnot here!\r\n0\r\n\r\n")}},
         {kRequest},
         "",
         std::nullopt,
         "",
         kNotFound,
         false},
        {"NotFoundPageClosedShort",
         kAddress,
         {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not"), close()}},
         {kRequest},
         "",
         std::nullopt,
         "",
         kNotFound,
         false},
        {"NotFoundChunkedPageClosedShort",
         kAddress,
         {{request(), send(head(kNotFound, {"Transfer-Encoding: chunked"}) + "9\r\nnot"), close()}},
         {kRequest},
         "",
         std::nullopt,
         "",
         "Connection Closed Gracefully.",
         false},
        {"NotFoundPageGivenUpAfterTwoSeconds",
         kAddress,
         {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not"), pause(4000)}},
         {kRequest},
         "",
         std::nullopt,
         "",
         "Read Timeout",
         false},
        {"NotFoundHeadCutByTheClose",
         kAddress,
         {{request(), send(kNotFound + "\r\nContent-Length: 9\r\n"), close()}},
         {kRequest},
         "",
         std::nullopt,
         "",
         kNotFound,
         false},
        {"StatusLineWithoutACode",
         kAddress,
         {{request(), send("garbage\r\n\r\n"), close()}},
         {kRequest},
         "",
         std::nullopt,
         "",
         "garbage",
         false},
        {"UnauthorizedOffersNoCredentials",
         kAddress,
         {{request(),
           send(head("HTTP/1.1 401 Unauthorized",
                     {"WWW-Authenticate: Basic realm=\"files\"", "Content-Length: 0"}))}},
         {kRequest},
         "",
         std::nullopt,
         "",
         "HTTP/1.1 401 Unauthorized",
         false},
    };
}

} // namespace

QUARROW_WIRE_CASES(FailureWire, failureCases());
