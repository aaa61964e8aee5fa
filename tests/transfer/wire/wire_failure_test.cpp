// Statuses that end the get with their status line, and what their bodies
// may do meanwhile.

#include "support/wire_support.h"

using namespace script;

namespace {

// Serves both as the status line the server sends and as the failure text expected back, so the
// rows check that the get reports that line unchanged. It carries no line end: the row that cuts
// the head short adds its own CRLF.
const std::string kNotFound = "HTTP/1.1 404 Not Found";

// Each row fetches the missing file (see the instantiation below).
std::vector<WireCase> failureCases() {
    // How the error page ends decides the failure. With 9 bytes declared and 3 sent, a close still
    // leaves the 404 line as the failure, but the same close inside a 9-byte chunk reports the
    // close instead. Silence in place of the close gives a read timeout; the 4000 ms pause has to
    // outlast the client's wait, or the row would test a close.
    return {
        {.name = "NotFoundWithAPage",
         .server = {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not here!")}},
         .failure = kNotFound},
        {.name = "NotFoundWithAChunkedPage",
         .server = {{request(), send(head(kNotFound, {"Transfer-Encoding: chunked"}) +
                                     "9\r\nnot here!\r\n0\r\n\r\n")}},
         .failure = kNotFound},
        {.name = "NotFoundPageClosedShort",
         .server = {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not"), close()}},
         .failure = kNotFound},
        {.name = "NotFoundChunkedPageClosedShort",
         .server = {{request(), send(head(kNotFound, {"Transfer-Encoding: chunked"}) + "9\r\nnot"),
                     close()}},
         .failure = kClosedGracefully},
        {.name = "NotFoundPageGivenUpAfterTwoSeconds",
         .server = {{request(), send(head(kNotFound, {"Content-Length: 9"}) + "not"), pause(4000)}},
         .failure = "Read Timeout"},
        {.name = "NotFoundHeadCutByTheClose",
         .server = {{request(), send(kNotFound + "\r\nContent-Length: 9\r\n"), close()}},
         .failure = kNotFound},
        {.name = "StatusLineWithoutACode",
         .server = {{request(), send("garbage\r\n\r\n"), close()}},
         .failure = "garbage"},
        {.name = "UnauthorizedOffersNoCredentials",
         .server = {{request(),
                     send(head("HTTP/1.1 401 Unauthorized",
                               {"WWW-Authenticate: Basic realm=\"files\"", "Content-Length: 0"}))}},
         .failure = "HTTP/1.1 401 Unauthorized"},
    };
}

} // namespace

// The rows set only a name, a server script and a failure, so the path they share is given here
// once.
QUARROW_WIRE_CASES(FailureWire, fetching("/missing.zip", failureCases()));
