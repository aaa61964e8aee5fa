#include "transfer/client/inparts.h"

#include "transfer/client/exchange.h"
#include "transfer/client/recovery.h"
#include "transfer/http/partfetch.h"
#include "transfer/http/resume.h"
#include "transfer/http/reuse.h"
#include "transfer/net/waitany.h"
#include "transfer/text/failures.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// The loop reads every delivering lane in its own wait; while it opens a
// lane (connect, proxy, TLS, the part request and the head of its answer,
// each waited for by that connection alone), that connection's waits serve
// the others (Beside). What the reads find there is only recorded: a lane
// that broke, a piece that is stored; the loop takes it up once the opening
// is over, so that no opening nests in another and no failure of one lane
// ends up in another's exchange.
class PartsLoop : private Beside {
  public:
    PartsLoop(GetContext& context, const ResponseHead& head, const FramingDecision& framing,
              const PartsBody& body, TMemoryStream& stream, int64_t start,
              const std::function<void(int64_t)>& onStored);
    ~PartsLoop();
    PartsLoop(const PartsLoop&) = delete;
    PartsLoop& operator=(const PartsLoop&) = delete;

    InParts run();

  private:
    // Broken: it broke while another lane opened, and waits for the loop
    // to apply the resume rules.
    enum class State { Free, Reading, Broken, Waiting };
    struct Lane {
        State state = State::Free;
        int64_t resumeAtMs = 0; // Waiting: when it connects again
        int64_t lastByteMs = 0; // Reading: for the stall rule
        ReuseFacts reuse;       // of the answer it reads
        // Broken: how, when, and the bytes of the body stored then.
        std::exception_ptr failure;
        int64_t brokeAtMs = 0;
        int64_t storedAtBreak = 0;
    };
    // Serves the other lanes from the waits of the lane's connection while
    // it is being opened.
    class Opening {
      public:
        Opening(PartsLoop& loop, Connection& wire);
        ~Opening();
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;

      private:
        PartsLoop& m_loop;
        Connection& m_wire;
    };

    Connection& connection(int lane) {
        return lane == 0 ? m_context.link.connection() : *m_others[lane - 1];
    }
    void grow(int64_t nowMs);
    void resumeDue(int64_t nowMs);
    void start(int lane, const std::string& lines, bool opening);
    std::optional<ResponseHead> ask(int lane, const std::string& lines, bool opening);
    bool read(int lane, int64_t nowMs);
    void pieceDone(int lane);
    void lost(int lane, std::exception_ptr failure, int64_t nowMs);
    void broke(int lane, std::exception_ptr failure, int64_t nowMs, int64_t stored);
    void settle();
    const std::vector<Connection*>& watched() override;
    void serve() override;
    void checkStalls(int64_t nowMs);
    int waitMs(bool idle, int64_t nowMs) const;
    bool any(State state) const;
    int64_t prefix() const;
    void closeAll();

    GetContext& m_context;
    TMemoryStream& m_stream;
    int64_t m_start;
    const std::function<void(int64_t)>& m_onStored;
    int m_maximum;
    PartFetch m_fetch;
    Resumption m_resumption;
    std::vector<std::unique_ptr<Connection>> m_others;
    std::array<Lane, kMaxConnections> m_lanes{};
    std::vector<Connection*> m_reading;
    std::vector<Connection*> m_watched; // beside an opening
    bool m_restart = false;
    // The connection being opened, and whether the other lanes are being
    // read from within its wait now.
    Connection* m_opening = nullptr;
    bool m_serving = false;
    // A failure of a read beside the opening that ends the get: the
    // opening is cut short, and the loop throws it.
    std::exception_ptr m_fatal;
};

PartsLoop::Opening::Opening(PartsLoop& loop, Connection& wire) : m_loop(loop), m_wire(wire) {
    m_loop.m_opening = &wire;
    wire.setBeside(&loop);
}

PartsLoop::Opening::~Opening() {
    m_wire.setBeside(nullptr);
    m_loop.m_opening = nullptr;
}

PartsLoop::PartsLoop(GetContext& context, const ResponseHead& head, const FramingDecision& framing,
                     const PartsBody& body, TMemoryStream& stream, int64_t start,
                     const std::function<void(int64_t)>& onStored)
    : m_context(context), m_stream(stream), m_start(start), m_onStored(onStored),
      m_maximum(std::clamp(context.owner.Tuning.maxConnections, 1, kMaxConnections)),
      m_fetch(body, steadyNowMs(), m_maximum),
      m_resumption(head, framing, context.owner.Tuning.retryUnitMs) {
    for (int lane = 1; lane < m_maximum; ++lane) {
        auto other = std::make_unique<Connection>();
        other->setTuning(&context.owner.Tuning);
        other->setWaiting(context.sliceMs(), [&context] { context.pump(); });
        context.others.push_back(other.get());
        m_others.push_back(std::move(other));
    }
    m_lanes[0].state = State::Reading;
    m_lanes[0].lastByteMs = steadyNowMs();
    m_lanes[0].reuse = reuseFactsOf(head, framing);
}

PartsLoop::~PartsLoop() {
    m_context.others.clear();
    closeAll();
}

void PartsLoop::closeAll() {
    for (const auto& other : m_others)
        other->close();
}

bool PartsLoop::any(State state) const {
    return std::any_of(m_lanes.begin(), m_lanes.end(),
                       [state](const Lane& lane) { return lane.state == state; });
}

int64_t PartsLoop::prefix() const {
    const std::vector<ByteSpan> spans = m_fetch.plan().storedSpans();
    return !spans.empty() && spans.front().first == 0 ? spans.front().end : 0;
}

InParts PartsLoop::run() {
    bool idle = false;
    for (;;) {
        if (m_context.disconnected)
            return {InParts::Outcome::Cancelled, prefix(), nullptr};
        if (m_fetch.plan().complete())
            return {InParts::Outcome::Complete, prefix(), nullptr};
        const int64_t now = steadyNowMs();
        grow(now);
        resumeDue(now);
        // What the reads beside the openings of this round and the last
        // one found.
        settle();
        if (m_context.disconnected)
            continue;
        if (m_restart)
            return {InParts::Outcome::OneConnection, prefix(),
                    std::make_exception_ptr(EIdException(kFileChanged))};
        if (m_fetch.plan().complete())
            continue;
        // A piece nobody fetches or will fetch: the rest of the body has
        // no connection left.
        if (!any(State::Reading) && !any(State::Waiting))
            return {InParts::Outcome::OneConnection, prefix(),
                    std::make_exception_ptr(EIdException(kNotTheRest))};
        m_reading.clear();
        for (int lane = 0; lane < m_maximum; ++lane)
            if (m_lanes[lane].state == State::Reading)
                m_reading.push_back(&connection(lane));
        waitForAny(m_reading, waitMs(idle, now));
        m_context.pump();
        if (m_context.disconnected)
            continue;
        const int64_t after = steadyNowMs();
        idle = true;
        for (int lane = 0; lane < m_maximum; ++lane)
            if (m_lanes[lane].state == State::Reading && read(lane, after))
                idle = false;
        checkStalls(after);
    }
}

// Nothing came in the last round: the wait runs until bytes come, a slice
// is over, or a waiting connection is due.
int PartsLoop::waitMs(bool idle, int64_t nowMs) const {
    if (!idle)
        return 0;
    int64_t ms = std::max(1, m_context.sliceMs());
    for (const Lane& lane : m_lanes)
        if (lane.state == State::Waiting)
            ms = std::min(ms, std::max<int64_t>(0, lane.resumeAtMs - nowMs));
    return static_cast<int>(ms);
}

void PartsLoop::grow(int64_t nowMs) {
    if (!m_fetch.wantsAnother(nowMs))
        return;
    for (int lane = 1; lane < m_maximum; ++lane) {
        if (m_lanes[lane].state != State::Free)
            continue;
        if (const std::optional<std::string> lines = m_fetch.opening(lane))
            start(lane, *lines, true);
        return;
    }
}

void PartsLoop::resumeDue(int64_t nowMs) {
    for (int lane = 0; lane < m_maximum && !m_restart; ++lane) {
        if (m_lanes[lane].state != State::Waiting || m_lanes[lane].resumeAtMs > nowMs)
            continue;
        m_lanes[lane].state = State::Free;
        if (const std::optional<std::string> lines = m_fetch.work(lane))
            start(lane, *lines, false);
    }
}

// Asks for the part `lines` name on the lane's connection and judges the
// answer's head, the other lanes read on meanwhile.
void PartsLoop::start(int lane, const std::string& lines, bool opening) {
    // The body is to start over on one connection: no more parts of this
    // version are asked for, whichever lane comes to want one first.
    if (m_restart)
        return;
    std::optional<ResponseHead> answer;
    {
        const Opening served(*this, connection(lane));
        answer = ask(lane, lines, opening);
    }
    // A read beside the opening failed in a way no resume mends.
    if (m_fatal)
        std::rethrow_exception(std::exchange(m_fatal, nullptr));
    if (!answer)
        return;
    const FramingDecision framing = decideFraming(*answer);
    switch (m_fetch.answered(lane, *answer, framing)) {
    case PartVerdict::Continue:
        m_lanes[lane].state = State::Reading;
        m_lanes[lane].lastByteMs = steadyNowMs();
        m_lanes[lane].reuse = reuseFactsOf(*answer, framing);
        return;
    case PartVerdict::Decline:
        break;
    case PartVerdict::Restart:
        m_restart = true;
        break;
    }
    connection(lane).close();
    m_lanes[lane].state = State::Free;
}

// Sends the part request on the lane's connection, opened first when it is
// not open, and reads the head of its answer; none when there is none to
// judge. A kept connection that the server closed meanwhile (servers end
// idle or long-lived connections without a word) takes the request to a
// fresh one. A new connection that fails says the server wants no more; a
// connection that comes again after a break and fails breaks again.
std::optional<ResponseHead> PartsLoop::ask(int lane, const std::string& lines, bool opening) {
    Connection& wire = connection(lane);
    std::optional<ResponseHead> answer;
    try {
        if (wire.isOpen()) {
            try {
                answer = exchangeOver(m_context, wire, lines, m_context.owner.Tuning.stallLimitMs);
            } catch (const std::exception& failure) {
                if (m_context.disconnected || !isConnectionBreak(failure))
                    throw;
                wire.close();
            }
        }
        if (!answer) {
            m_context.link.openAnother(wire, m_context.address);
            answer = exchangeOver(m_context, wire, lines, m_context.owner.Tuning.stallLimitMs);
        }
        if (!answer->complete)
            throw EIdConnClosedGracefully();
    } catch (const std::exception& failure) {
        wire.close();
        if (m_context.disconnected || m_fatal)
            return std::nullopt;
        if (opening) {
            m_fetch.refused(lane);
            return std::nullopt;
        }
        if (!isConnectionBreak(failure))
            throw;
        broke(lane, std::current_exception(), steadyNowMs(), m_fetch.plan().stored());
        return std::nullopt;
    }
    return answer;
}

// One block of the lane's part, written at its offset: the bytes that came
// with its head first. Returns whether any byte was stored. Beside an
// opening, a piece that is stored stays so until the loop takes it up: the
// opening may yet give its part back to this lane.
bool PartsLoop::read(int lane, int64_t nowMs) {
    Connection& wire = connection(lane);
    const PiecePlan& plan = m_fetch.plan();
    const int64_t room = plan.room(lane);
    if (room == 0) {
        if (!m_serving)
            pieceDone(lane);
        return false;
    }
    int64_t got = 0;
    try {
        m_stream.SetPosition(m_start + plan.offset(lane));
        const std::string_view held = wire.buffered();
        if (!held.empty()) {
            got = std::min<int64_t>(room, static_cast<int64_t>(held.size()));
            m_stream.Write(held.data(), static_cast<int32_t>(got));
            wire.consume(static_cast<std::size_t>(got));
        } else {
            const auto most = static_cast<int32_t>(std::min<int64_t>(room, kRecvBufferSize));
            char* const place = m_stream.PrepareWrite(most);
            if (!place)
                throw EStreamError();
            const Connection::Received received =
                wire.receiveNow(place, static_cast<std::size_t>(most));
            m_stream.CommitWrite(static_cast<int32_t>(received.count));
            got = static_cast<int64_t>(received.count);
            if (got == 0 && received.outcome != Connection::Outcome::TimedOut) {
                if (m_context.disconnected)
                    return false;
                throw EIdConnClosedGracefully();
            }
        }
    } catch (const std::exception& failure) {
        if (m_context.disconnected || !isConnectionBreak(failure))
            throw;
        lost(lane, std::current_exception(), nowMs);
        return false;
    }
    if (got > 0) {
        m_fetch.stored(lane, got, nowMs);
        m_lanes[lane].lastByteMs = nowMs;
        m_onStored(plan.stored());
    }
    if (plan.room(lane) == 0 && !m_serving)
        pieceDone(lane);
    return got > 0;
}

// The lane's piece is stored: its connection carries its next part request
// when its answer ended there and allows another; else a fresh one does.
void PartsLoop::pieceDone(int lane) {
    Connection& wire = connection(lane);
    ReuseFacts facts = m_lanes[lane].reuse;
    facts.bodyWhole = m_fetch.finished(lane);
    facts.stillOpen = wire.isOpen();
    if (!facts.bodyWhole || !mayReuse(facts) || !wire.stillUsable())
        wire.close();
    m_lanes[lane].state = State::Free;
    // The next piece is another's, taken over: a server that will not give
    // it a connection wants fewer, as for a new one.
    if (const std::optional<std::string> lines = m_fetch.work(lane))
        start(lane, *lines, true);
    else
        wire.close();
}

// The lane broke at `nowMs`: taken up at once by the loop, and recorded
// for it beside an opening.
void PartsLoop::lost(int lane, std::exception_ptr failure, int64_t nowMs) {
    if (!m_serving) {
        broke(lane, std::move(failure), nowMs, m_fetch.plan().stored());
        return;
    }
    connection(lane).close();
    Lane& broken = m_lanes[lane];
    broken.state = State::Broken;
    broken.failure = std::move(failure);
    broken.brokeAtMs = nowMs;
    broken.storedAtBreak = m_fetch.plan().stored();
}

// The lane broke at `nowMs`, `stored` bytes of the body in place then: its
// piece's rest waits, and the resume rules say when the lane asks again, or
// that the get gives up. The others read on meanwhile.
void PartsLoop::broke(int lane, std::exception_ptr failure, int64_t nowMs, int64_t stored) {
    connection(lane).close();
    m_fetch.broke(lane);
    m_lanes[lane].state = State::Free;
    const Resumption::Retry retry = m_resumption.afterBreak(stored, nowMs);
    if (!retry.attempt)
        std::rethrow_exception(retry.gaveUp.empty() ? failure : gaveUp(failure, retry.gaveUp));
    m_lanes[lane].state = State::Waiting;
    m_lanes[lane].resumeAtMs =
        nowMs + static_cast<int64_t>(retry.waitSeconds) * m_context.owner.Tuning.retryUnitMs;
}

// A lane whose piece is stored waits for nobody: its clock starts again
// when an opening gives it back a part.
void PartsLoop::checkStalls(int64_t nowMs) {
    for (int lane = 0; lane < m_maximum; ++lane) {
        Lane& reading = m_lanes[lane];
        if (reading.state != State::Reading)
            continue;
        if (m_fetch.plan().room(lane) == 0)
            reading.lastByteMs = nowMs;
        else if (nowMs - reading.lastByteMs >= m_context.owner.Tuning.stallLimitMs)
            lost(lane, std::make_exception_ptr(EIdReadTimeout()), nowMs);
    }
}

// Takes up what the reads beside an opening recorded, until nothing is
// left: that may open lanes in turn, and those record more.
void PartsLoop::settle() {
    for (bool again = true; again && !m_context.disconnected;) {
        again = false;
        for (int lane = 0; lane < m_maximum; ++lane) {
            Lane& found = m_lanes[lane];
            if (found.state == State::Broken) {
                broke(lane, std::exchange(found.failure, nullptr), found.brokeAtMs,
                      found.storedAtBreak);
                again = true;
            } else if (found.state == State::Reading && m_fetch.plan().room(lane) == 0) {
                pieceDone(lane);
                again = true;
            }
        }
    }
}

const std::vector<Connection*>& PartsLoop::watched() {
    m_watched.clear();
    for (int lane = 0; lane < m_maximum; ++lane)
        if (m_lanes[lane].state == State::Reading && m_fetch.plan().room(lane) > 0)
            m_watched.push_back(&connection(lane));
    return m_watched;
}

// One round of the loop's reads, from within the opening's wait, which
// has just processed messages.
void PartsLoop::serve() {
    if (m_serving || m_fatal || m_context.disconnected)
        return;
    m_serving = true;
    try {
        const int64_t now = steadyNowMs();
        for (int lane = 0; lane < m_maximum; ++lane)
            if (m_lanes[lane].state == State::Reading)
                read(lane, now);
        checkStalls(now);
    } catch (...) {
        m_fatal = std::current_exception();
        m_opening->close();
    }
    m_serving = false;
}

} // namespace

InParts receiveInParts(GetContext& context, const ResponseHead& head,
                       const FramingDecision& framing, const PartsBody& body, TMemoryStream& stream,
                       int64_t start, const std::function<void(int64_t)>& onStored) {
    PartsLoop loop(context, head, framing, body, stream, start, onStored);
    return loop.run();
}
