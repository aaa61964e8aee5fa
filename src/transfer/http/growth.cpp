/*
 * Decides from rates whether a further connection pays. wantsAnother measures from the last start,
 * opening suspends the measure, and flowing counts the new connection and starts afresh. Settled
 * is final: no method leaves it.
 */
#include "transfer/http/growth.h"

#include <algorithm>

bool raisesClearly(double before, double after, int connections) {
    if (connections < 2)
        return false;
    // With 2 connections and 10 before, the share is 10 and 15 is enough; with 3 and 20 before, it
    // is 10 again and 25 is enough.
    const double share = before / (connections - 1);
    return after >= before + share / 2;
}

ConnectionGrowth::ConnectionGrowth(int64_t nowMs, int64_t stored, int maximum)
    : m_maximum(std::clamp(maximum, 1, kMaxConnections)), m_sinceMs(nowMs), m_storedSince(stored) {
    if (m_maximum == 1)
        m_phase = Phase::Settled;
}

bool ConnectionGrowth::wantsAnother(int64_t nowMs, int64_t stored) {
    if (m_phase != Phase::Measuring || m_connections >= m_maximum)
        return false;
    const int64_t elapsed = nowMs - m_sinceMs;
    if (elapsed < kEarlyRateWindowMs)
        return false;
    // The early return above keeps elapsed from being zero here.
    const double rate = static_cast<double>(stored - m_storedSince) * 1000.0 / elapsed;
    if (m_connections == 1) {
        if (elapsed < kRateWindowMs)
            return false;
        m_rate = rate;
        return true;
    }
    if (raisesClearly(m_before, rate, m_connections)) {
        m_rate = rate;
        return true;
    }
    if (elapsed >= kRateWindowMs)
        m_phase = Phase::Settled;
    return false;
}

void ConnectionGrowth::opening() {
    if (m_phase == Phase::Measuring)
        m_phase = Phase::Opening;
}

void ConnectionGrowth::flowing(int64_t nowMs, int64_t stored) {
    if (m_phase != Phase::Opening)
        return;
    ++m_connections;
    // The rate that justified this connection becomes the one its own gain is compared with.
    m_before = m_rate;
    m_sinceMs = nowMs;
    m_storedSince = stored;
    m_phase = m_connections < m_maximum ? Phase::Measuring : Phase::Settled;
}

void ConnectionGrowth::declined() {
    m_phase = Phase::Settled;
}

void ConnectionGrowth::closed() {
    m_connections = std::max(0, m_connections - 1);
}
