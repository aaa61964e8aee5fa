#include "transfer/client/recovery.h"

#include "transfer/client/exchange.h"
#include "transfer/text/failures.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

// Waits `seconds` before the next attempt, processing messages all along
// and telling the window how long is left; false when the user cancelled
// meanwhile.
bool waitBeforeRetry(GetContext& context, int seconds) {
    TIdHTTP& owner = context.owner;
    context.retrying = true;
    const auto slice = std::chrono::milliseconds(std::max(1, context.sliceMs()));
    for (int left = seconds; left >= 0 && !context.disconnected; --left) {
        if (owner.OnRetry)
            owner.OnRetry(&owner, left);
        if (left == 0)
            break;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(owner.Tuning.retryUnitMs);
        for (auto now = std::chrono::steady_clock::now(); now < until && !context.disconnected;
             now = std::chrono::steady_clock::now()) {
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(slice, until - now));
            context.pump();
        }
    }
    return !context.disconnected;
}

} // namespace

int64_t steadyNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::exception_ptr gaveUp(std::exception_ptr last, const std::string& why) {
    try {
        std::rethrow_exception(last);
    } catch (const std::exception& failure) {
        return std::make_exception_ptr(EIdException(failure.what() + std::string("\r\n") + why));
    }
}

std::optional<BodyCarrier> recover(GetContext& context, Resumption& resumption,
                                   TMemoryStream& stream, int64_t start,
                                   std::exception_ptr failure) {
    for (;;) {
        context.link.close();
        const int64_t stored = stream.Position() - start;
        const Resumption::Retry retry = resumption.afterBreak(stored, steadyNowMs());
        if (!retry.attempt)
            std::rethrow_exception(retry.gaveUp.empty() ? failure : gaveUp(failure, retry.gaveUp));
        if (!waitBeforeRetry(context, retry.waitSeconds))
            return std::nullopt;
        std::optional<ResponseHead> answer;
        try {
            answer = exchange(context, resumption.requestLines(stored),
                              context.owner.Tuning.stallLimitMs);
            // A head cut short is a break like any other.
            if (!answer->complete)
                throw EIdConnClosedGracefully();
        } catch (const std::exception& attemptFailure) {
            if (context.disconnected)
                return std::nullopt;
            if (!isConnectionBreak(attemptFailure))
                throw;
            failure = std::current_exception();
            continue;
        }
        const FramingDecision framing = decideFraming(*answer);
        ReuseFacts reuse = reuseFactsOf(*answer, framing);
        const Resumption::Judgement judgement = resumption.judge(*answer, framing, stored);
        switch (judgement.verdict) {
        case Resumption::Verdict::Continue:
            // The rest runs to the total, also when the answer's own body
            // runs until the close.
            reuse.readToTotal = true;
            return BodyCarrier{{BodyFraming::Length, resumption.total() - stored}, reuse};
        case Resumption::Verdict::Restart:
            // The same storage from its first byte: the bar goes back, and
            // the old bytes are written over before the body is whole.
            resumption.restarted(*answer);
            stream.SetPosition(start);
            return BodyCarrier{framing, reuse};
        case Resumption::Verdict::StartOver:
            // Not the rest of this file: nothing of it is read, and the
            // whole file is asked for next, after the wait of an attempt.
            failure = std::make_exception_ptr(EIdException(judgement.failure));
            continue;
        case Resumption::Verdict::Fail:
            break;
        }
        context.link.close();
        throw EIdException(judgement.failure);
    }
}

void flowing(GetContext& context) {
    if (!context.retrying)
        return;
    context.retrying = false;
    if (context.owner.OnRetryEnd)
        context.owner.OnRetryEnd(&context.owner);
}
