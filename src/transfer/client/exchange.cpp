#include "transfer/client/exchange.h"

#include "transfer/http/request.h"
#include "transfer/text/failures.h"

#include <chrono>

namespace {

CookieTime cookieNow() {
    return std::chrono::time_point_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now());
}

// Returns whether the connection was kept from an earlier response.
bool chooseConnection(GetContext& context) {
    // Every request decides for its own host, redirects included.
    context.link.aimAt(context.address, proxyFor(context.owner.Environment, context.address));
    // A cancel in the reuse test's wait ends the get: nothing is opened.
    if (context.disconnected)
        throw EIdNotConnected();
    if (context.link.isOpen())
        return true;
    context.link.open(context.address);
    return false;
}

// Reads status line and header lines, skipping any interim heads, all of
// them within kMaxHeadSize together. The cookies of every head go to the
// store. `limitMs` bounds each wait for its bytes; one that runs out fails
// with "Read Timeout". `replyStarted`: whether any byte of the answer came.
ResponseHead readHead(GetContext& context, Connection& connection, int limitMs,
                      bool& replyStarted) {
    const HttpAddress& address = context.address;
    std::size_t allowance = kMaxHeadSize;
    for (;;) {
        ResponseHeadParser parser(allowance);
        while (!parser.done()) {
            const std::string_view bytes = connection.buffered();
            if (!bytes.empty()) {
                replyStarted = true;
                connection.consume(parser.feed(bytes));
            } else {
                const Connection::Outcome outcome = connection.fill(limitMs);
                if (outcome == Connection::Outcome::TimedOut)
                    throw EIdReadTimeout();
                if (outcome != Connection::Outcome::Ready)
                    break;
            }
        }
        if (!parser.hasStatusLine())
            throw EIdConnClosedGracefully();
        const ResponseHead& head = parser.head();
        for (const char* name : {"Set-cookie", "Set-cookie2"})
            for (const std::string& value : head.values(name))
                context.cookies.receive(value, address.host, address.requestPath(), cookieNow(),
                                        address.isSecure());
        head.checkContentRange();
        if (!isInterim(head.statusCode) || !head.complete)
            return head;
        allowance -= parser.size();
    }
}

std::string requestFor(GetContext& context, std::string_view extraLines) {
    const HttpAddress& address = context.address;
    return buildRequest(address,
                        context.cookies.cookieHeader(address.host, address.requestPath(),
                                                     cookieNow(), address.isSecure()),
                        context.link.plainRequestProxy(), extraLines);
}

// A peer that never reads must not hold the send longer than a connect
// (or, inside a body, a stall) may take.
int sendLimitFor(const GetContext& context, int limitMs) {
    return limitMs == Connection::kNoLimit ? context.owner.Tuning.connectLimitMs : limitMs;
}

} // namespace

ResponseHead exchangeOver(GetContext& context, Connection& connection, std::string_view extraLines,
                          int limitMs) {
    bool replyStarted = false;
    connection.send(requestFor(context, extraLines), sendLimitFor(context, limitMs));
    return readHead(context, connection, limitMs, replyStarted);
}

ResponseHead exchange(GetContext& context, std::string_view extraLines, int limitMs) {
    const bool kept = chooseConnection(context);
    const HttpAddress& address = context.address;
    const std::string request = requestFor(context, extraLines);
    context.link.busy();
    // Nothing of this request's answer has come yet: a send that fails on a
    // kept connection is sent again.
    bool replyStarted = false;
    Connection& connection = context.link.connection();
    const int sendLimitMs = sendLimitFor(context, limitMs);
    try {
        connection.send(request, sendLimitMs);
        return readHead(context, connection, limitMs, replyStarted);
    } catch (const EIdException&) {
        if (!kept || replyStarted || context.disconnected)
            throw;
    }
    context.link.close();
    context.link.open(address);
    connection.send(request, sendLimitMs);
    return readHead(context, connection, limitMs, replyStarted);
}
