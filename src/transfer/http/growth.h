#pragma once

// Whether a body fetched in pieces gets one more connection. Pure: the
// times (milliseconds of a steady clock) and the stored counts are inputs,
// so there is no clock in here.
//
// The rules:
//   - One more connection at a time: the next is asked for only once the
//     last one delivers and has raised the total rate clearly, measured from
//     its first byte on over about a second. A server that does not cap its
//     connections gives the second one nothing, and keeps two.
//   - The first connection alone is measured over the whole window, to have
//     a rate to compare with that an opening burst does not swell: nginx's
//     limit_rate, for one, sends what the socket takes (about 2 MiB on
//     loopback) before it paces. Measured over a quarter second, the first
//     rate would come out about twice the paced one, and the second
//     connection would never look like a gain.
//   - A clear gain decides after a quarter of the window already; no gain
//     only after the whole window. A wrong "more" costs one connection that
//     the next step puts to the test; a wrong "no more" costs the download
//     its speed for good.
//   - At most kMaxConnections, or the maximum a test sets.
//   - An extra connection that is refused, answered 429 or 503, or answered
//     with anything but the part it asked for, means the server wants fewer:
//     no more connections are opened, those that work go on.

#include <cstdint>

// Connections to one server at once, at most.
inline constexpr int kMaxConnections = 8;
// The rate of a number of connections is measured over this long...
inline constexpr int64_t kRateWindowMs = 1000;
// ...unless the gain is clear after this long already.
inline constexpr int64_t kEarlyRateWindowMs = 250;

// Whether going from `connections - 1` connections at `before` bytes a
// second to `connections` at `after` is a clear gain: the newest connection
// added at least half the share an average connection had before it. Where
// a server caps each connection, every new one brings a whole share: k
// range requests at once from nginx with limit_rate 8m on loopback
// (bench/connections_bench.sh) brought 0.8 to 1.9 shares for each one added
// up to 8 (their opening bursts make it more than one), so half a share
// still lets the 8th in, where it raises the total by 1/7. Where nothing
// caps them, what one more brings depends on who receives: one thread
// receiving them all gains nothing (aria2's 8 connections took 0.63 s where
// curl's one took 0.51 s for 512 MiB), and stays at two; processes of their
// own on other cores did gain (0.8 of a share for the 2nd), and then more
// connections are faster indeed.
bool raisesClearly(double before, double after, int connections);

class ConnectionGrowth {
  public:
    // The body's first connection delivers from `nowMs` on, `stored` bytes
    // in place then. `maximum` connections at most (1 to kMaxConnections).
    ConnectionGrowth(int64_t nowMs, int64_t stored, int maximum = kMaxConnections);

    // Asked whenever bytes were stored (and at any other moment): whether to
    // open one more connection now, with `stored` bytes of the body in place
    // at `nowMs`. A measure that ends without a clear gain settles the
    // count: from then on the answer is no.
    bool wantsAnother(int64_t nowMs, int64_t stored);
    // The driver opens the connection wantsAnother asked for...
    void opening();
    // ...and its first byte of the body was stored at `nowMs`, `stored`
    // bytes in place then: the measure of the new count starts.
    void flowing(int64_t nowMs, int64_t stored);
    // The connection being opened was refused, or the answer to a part
    // request (on any connection) was not that part: no more connections.
    // A connection that delivered before and is closed for it is closed()
    // too.
    void declined();
    // A delivering connection ended for good (nothing left for it to fetch,
    // or declined).
    void closed();

    // Connections delivering, and the one being opened.
    int connections() const { return m_connections + (m_phase == Phase::Opening ? 1 : 0); }
    // Whether no more connections will be opened.
    bool settled() const { return m_phase == Phase::Settled; }

  private:
    enum class Phase { Measuring, Opening, Settled };

    Phase m_phase = Phase::Measuring;
    int m_maximum;
    int m_connections = 1;
    // The measure of the current count started then, with that much stored.
    int64_t m_sinceMs;
    int64_t m_storedSince;
    // Bytes a second of one connection fewer (0 for the first), and of the
    // current count as last measured.
    double m_before = 0;
    double m_rate = 0;
};
