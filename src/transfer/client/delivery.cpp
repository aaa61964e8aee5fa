#include "transfer/client/delivery.h"

#include "transfer/client/bodyreader.h"
#include "transfer/client/inparts.h"
#include "transfer/client/recovery.h"
#include "transfer/http/resume.h"
#include "transfer/text/failures.h"

#include <exception>
#include <functional>
#include <limits>

namespace {

// Reads the delivered body into the sink; returns whether it arrived whole.
// `carrier` starts as the first answer's and follows each attempt that
// carries the body on. A body of known length survives a broken connection:
// it is continued or started again (resume.h), and each wait for its bytes
// is then bounded, as a link that went dead often sends nothing at all.
// `broken`: the body is to be asked for again at once, after that failure.
bool receiveBody(GetContext& context, const ResponseHead& head, BodyCarrier& carrier,
                 TMemoryStream& stream, int64_t start, StreamSink& sink,
                 std::exception_ptr broken = nullptr) {
    Resumption resumption(head, carrier.rest, context.owner.Tuning.retryUnitMs);
    const int limitMs =
        resumption.recoverable() ? context.owner.Tuning.stallLimitMs : Connection::kNoLimit;
    for (;; broken = nullptr) {
        if (!broken)
            try {
                BodyReader reader(context.link.connection(), sink, limitMs);
                const bool complete = reader.read(carrier.rest);
                // A declared length that the server ends short is not a success;
                // one the user cancelled just ends, incomplete.
                if (complete || context.disconnected)
                    return complete;
                if (carrier.rest.framing == BodyFraming::Length)
                    throw EIdConnClosedGracefully();
                return false;
            } catch (const std::exception& failure) {
                if (context.disconnected || !resumption.recoverable() ||
                    !isConnectionBreak(failure))
                    throw;
                broken = std::current_exception();
            }
        const std::optional<BodyCarrier> next = recover(context, resumption, stream, start, broken);
        if (!next)
            return false;
        carrier = *next;
    }
}

} // namespace

void deliver(GetContext& context, const ResponseHead& head, const FramingDecision& framing,
             TMemoryStream& stream) {
    TIdHTTP& owner = context.owner;
    const int64_t start = stream.Position();
    // A large body the server serves in ranges may come over several
    // connections at once.
    const std::optional<PartsBody> parts =
        owner.Tuning.maxConnections > 1 ? partsBodyOf(head, framing) : std::nullopt;
    if (framing.framing == BodyFraming::Length) {
        // A declared length is reserved at once, before the first byte; the
        // reservation is address space only, and memory is taken block by
        // block as the bytes arrive, so a server that declares gigabytes and
        // stalls costs nothing.
        if (framing.length > std::numeric_limits<int64_t>::max() - start)
            throw EStreamError();
        stream.Reserve(start + framing.length);
    }

    bool complete = false;
    std::exception_ptr failure;
    BodyCarrier carrier{framing, reuseFactsOf(head, framing)};
    try {
        if (owner.OnWorkBegin)
            owner.OnWorkBegin(&owner, wmRead, framing.length);
        const std::function<void(int64_t)> stored = [&context, &owner](int64_t count) {
            flowing(context);
            if (owner.OnWork)
                owner.OnWork(&owner, wmRead, count);
        };
        StreamSink sink(stream, [&stored, &stream, start] { stored(stream.Position() - start); });
        if (framing.framing == BodyFraming::Length)
            sink.expect(framing.length);
        std::exception_ptr again;
        if (parts) {
            const InParts fetched =
                receiveInParts(context, head, framing, *parts, stream, start, stored);
            complete = fetched.outcome == InParts::Outcome::Complete;
            stream.SetPosition(start + (complete ? framing.length : fetched.prefix));
            // The first answer's connection is not kept: it may have been
            // left inside its answer.
            context.link.close();
            again = fetched.why;
            if (again)
                stream.SetPosition(start);
        }
        if (!parts || again)
            complete = receiveBody(context, head, carrier, stream, start, sink, again);
    } catch (...) {
        failure = std::current_exception();
    }
    context.retrying = false;
    stream.SetSize(stream.Position());
    context.bodyComplete = complete;
    carrier.reuse.bodyWhole = complete;
    carrier.reuse.stillOpen = context.link.isOpen();
    context.link.settle(carrier.reuse);
    if (owner.OnWorkEnd)
        owner.OnWorkEnd(&owner, wmRead);
    if (failure)
        std::rethrow_exception(failure);
}
