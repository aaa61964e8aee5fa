#include "transfer/client/redirects.h"

#include "transfer/client/bodyreader.h"
#include "transfer/client/delivery.h"
#include "transfer/client/exchange.h"
#include "transfer/http/framing.h"
#include "transfer/http/resume.h"
#include "transfer/http/reuse.h"
#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

namespace {

// Requests per get, the first one included: one more redirect fails.
constexpr int kRedirectMaximum = 15;
// Bodies nobody will see are not waited for long.
constexpr int kRedirectBodyWaitMs = 4000;
constexpr int kFailureBodyWaitMs = 2000;

// "No Content" and "Reset Content" carry nothing to save: an empty file in
// place of one the user had would be a loss, so they fail like errors.
bool isNothingToSave(int32_t code) {
    return code == 204 || code == 205;
}

// A status that is neither a success nor a followed redirect fails with its
// status line; a 407 can only be the proxy's, and says so.
[[noreturn]] void failWithStatus(const GetContext& context, const ResponseHead& head) {
    constexpr int32_t kProxyAuthenticationRequired = 407;
    if (const ProxyAddress* proxy = context.link.plainRequestProxy();
        proxy && head.statusCode == kProxyAuthenticationRequired)
        throw EIdProxyFailure(head.statusLine, EIdProxyFailure::Side::Refused, proxy->shown(),
                              context.address.host + ":" + std::to_string(context.link.port()));
    throw EIdHTTPProtocolException(head.statusLine);
}

// Reads the body of a redirect or a failure into nothing, so that the
// connection can carry the next request.
void dropBody(GetContext& context, const ResponseHead& head, const FramingDecision& framing,
              int limitMs) {
    ReuseFacts reuse = reuseFactsOf(head, framing);
    if (head.complete && context.link.isOpen()) {
        ScratchSink sink;
        BodyReader reader(context.link.connection(), sink, limitMs);
        reuse.bodyWhole = reader.read(framing);
    }
    reuse.stillOpen = context.link.isOpen();
    context.link.settle(reuse);
}

void followRedirects(GetContext& context, const std::string& address, TMemoryStream& stream) {
    const int64_t start = stream.Position();
    std::string next = address;
    for (int request = 1;; ++request) {
        context.address = resolveAddress(context.address, next);
        const ResponseHead head = exchange(context);
        const FramingDecision framing = decideFraming(head);

        const std::string location = head.location();
        if (!location.empty()) {
            // Whatever fails while the body is dropped only costs the
            // connection, which is then not reused.
            try {
                dropBody(context, head, framing, kRedirectBodyWaitMs);
            } catch (const Exception&) {
            }
            // A cancelled get follows no redirect: it ends here, having
            // delivered nothing.
            if (context.disconnected)
                return;
            if (request >= kRedirectMaximum)
                throw EIdHTTPProtocolException(head.statusLine);
            stream.SetPosition(start);
            stream.SetSize(start);
            next = location;
            continue;
        }
        if (isSuccess(head.statusCode)) {
            if (!head.complete || !context.link.isOpen())
                throw EIdException(kUndefinedSituation);
            // Saved, a part would pass for the whole file.
            if (const auto part = partForWholeFailure(head))
                throw EIdException(*part);
            if (!isNothingToSave(head.statusCode)) {
                deliver(context, head, framing, stream);
                return;
            }
        }
        // Any other status fails with its status line, a redirect status
        // without a place to go to included.
        dropBody(context, head, framing, kFailureBodyWaitMs);
        failWithStatus(context, head);
    }
}

} // namespace

void getFollowingRedirects(GetContext& context, const std::string& address, TMemoryStream& stream) {
    context.bodyComplete = false;
    context.disconnected = false;
    Connection& connection = context.link.connection();
    connection.setTuning(&context.owner.Tuning);
    connection.setWaiting(context.sliceMs(), [&context] { context.pump(); });
    try {
        followRedirects(context, address, stream);
    } catch (...) {
        context.link.closeUnlessReusable();
        throw;
    }
    context.link.closeUnlessReusable();
}
