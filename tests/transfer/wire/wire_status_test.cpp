// Interim heads, statuses without a body, conflicting lengths and the
// statuses that leave nothing to save, with the bytes whole and one by one.

#include "support/wire_support.h"

using namespace script;

namespace {

// Longer than any wait of the client for a body it drops, so that a body it
// wrongly waits for shows as "Read Timeout".
constexpr int kHold = 4000;

WireCase delivers(std::string name, std::string reply) {
    return deliversOk({.name = std::move(name), .server = answer({send(std::move(reply))})});
}

// The server answers and holds the connection open: nothing may be waited
// for.
WireCase failsAtOnce(std::string name, std::string reply, std::string failure) {
    return {.name = std::move(name),
            .server = answer({send(std::move(reply)), pause(kHold)}),
            .failure = std::move(failure)};
}

// A status without a body to save, whose line is the failure's text.
WireCase failsWithItsStatusLine(std::string name, std::string statusLine,
                                std::string_view contentLength) {
    return failsAtOnce(std::move(name), head(statusLine, {contentLength}), statusLine);
}

std::vector<WireCase> statusCases() {
    return {
        // "103 Early Hints" before the answer used to end in "Read Timeout".
        delivers("EarlyHintsAreSkipped",
                 head("HTTP/1.1 103 Early Hints", {"Link: </style.css>; rel=preload"}) + kOkReply),
        delivers("EveryInterimHeadIsSkipped", head("HTTP/1.1 102 Processing") +
                                                  head("HTTP/1.1 100 Continue") +
                                                  head("HTTP/1.1 199 Whatever") + kOkReply),
        // An interim head's Content-Length used to be read as a body.
        delivers("InterimHeadWithALengthHasNoBody",
                 head("HTTP/1.1 103 Early Hints", {"Content-Length: 5"}) + kOkReply),
        delivers("RepeatedEqualLengthsCountOnce",
                 head(kOkStatus, {"Content-Length: 2, 2", "Content-Length: 2"}) + "ok"),
        failsWithItsStatusLine("SwitchingProtocolsIsFinal", "HTTP/1.1 101 Switching Protocols",
                               "Content-Length: 5"),
        // A 304 with a Content-Length used to wait 2 s for a body, then fail.
        failsWithItsStatusLine("NotModifiedWithALengthHasNoBody", "HTTP/1.1 304 Not Modified",
                               "Content-Length: 100"),
        // A 204 used to replace a file of that name with an empty one.
        failsWithItsStatusLine("NoContentFailsWithItsStatusLine", "HTTP/1.1 204 No Content",
                               "Content-Length: 100"),
        failsWithItsStatusLine("ResetContentFailsWithItsStatusLine", "HTTP/1.1 205 Reset Content",
                               "Content-Length: 0"),
        // Lengths that differ used to be settled by the first one.
        failsAtOnce("DifferingLengthsFail",
                    head(kOkStatus, {"Content-Length: 2", "Content-Length: 3"}) + "ok!",
                    "'2, 3' is not a valid integer value"),
        failsAtOnce("DifferingLengthsInOneLineFail",
                    head(kOkStatus, {"Content-Length: 2,3"}) + "ok!",
                    "'2,3' is not a valid integer value"),
    };
}

} // namespace

QUARROW_WIRE_CASES(StatusWire, statusCases());
