// Interim heads, statuses without a body, conflicting lengths and the
// statuses that leave nothing to save, with the bytes whole and one by one.

#include "support/wire_support.h"

using namespace script;

namespace {

const std::string kOk = "HTTP/1.1 200 OK";
const std::string kRequest = requestText("/dir/file.zip", "{host}");
const std::string kAddress = "http://{host}/dir/file.zip";
// Longer than any wait of the client for a body it drops, so that a body it
// wrongly waits for shows as "Read Timeout".
constexpr int kHold = 4000;

WireCase delivers(std::string name, std::string reply) {
    return {std::move(name),
            kAddress,
            answer({send(std::move(reply))}),
            {kRequest},
            "Begin(2) Work(2) End",
            std::nullopt,
            "ok",
            std::nullopt,
            true};
}

// The server answers and holds the connection open: nothing may be waited
// for.
WireCase failsAtOnce(std::string name, std::string reply, std::string failure) {
    return {std::move(name),
            kAddress,
            answer({send(std::move(reply)), pause(kHold)}),
            {kRequest},
            "",
            std::nullopt,
            "",
            std::move(failure),
            false};
}

std::vector<WireCase> statusCases() {
    const std::string ok = head(kOk, {"Content-Length: 2"}) + "ok";
    return {
        // "103 Early Hints" before the answer used to end in "Read Timeout".
        delivers("EarlyHintsAreSkipped",
                 head("HTTP/1.1 103 Early Hints", {"Link: </style.css>; rel=preload"}) + ok),
        delivers("EveryInterimHeadIsSkipped", head("HTTP/1.1 102 Processing") +
                                                  head("HTTP/1.1 100 Continue") +
                                                  head("HTTP/1.1 199 Whatever") + ok),
        // An interim head's Content-Length used to be read as a body.
        delivers("InterimHeadWithALengthHasNoBody",
                 head("HTTP/1.1 103 Early Hints", {"Content-Length: 5"}) + ok),
        delivers("RepeatedEqualLengthsCountOnce",
                 head(kOk, {"Content-Length: 2, 2", "Content-Length: 2"}) + "ok"),
        failsAtOnce("SwitchingProtocolsIsFinal",
                    head("HTTP/1.1 101 Switching Protocols", {"Content-Length: 5"}),
                    "HTTP/1.1 101 Switching Protocols"),
        // A 304 with a Content-Length used to wait 2 s for a body, then fail.
        failsAtOnce("NotModifiedWithALengthHasNoBody",
                    head("HTTP/1.1 304 Not Modified", {"Content-Length: 100"}),
                    "HTTP/1.1 304 Not Modified"),
        // A 204 used to replace a file of that name with an empty one.
        failsAtOnce("NoContentFailsWithItsStatusLine",
                    head("HTTP/1.1 204 No Content", {"Content-Length: 100"}),
                    "HTTP/1.1 204 No Content"),
        failsAtOnce("ResetContentFailsWithItsStatusLine",
                    head("HTTP/1.1 205 Reset Content", {"Content-Length: 0"}),
                    "HTTP/1.1 205 Reset Content"),
        // Lengths that differ used to be settled by the first one.
        failsAtOnce("DifferingLengthsFail",
                    head(kOk, {"Content-Length: 2", "Content-Length: 3"}) + "ok!",
                    "'2, 3' is not a valid integer value"),
        failsAtOnce("DifferingLengthsInOneLineFail", head(kOk, {"Content-Length: 2,3"}) + "ok!",
                    "'2,3' is not a valid integer value"),
    };
}

} // namespace

QUARROW_WIRE_CASES(StatusWire, statusCases());
