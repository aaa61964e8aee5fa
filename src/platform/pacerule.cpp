/*
 * Shows or holds a change by the time since the last one shown.
 */
#include "platform/pacerule.h"

#include <algorithm>

bool PaceRule::Arrived(Clock::time_point now) {
    if (m_shownAny && now - m_lastShown < m_frame) {
        m_held = true;
        return false;
    }
    m_shownAny = true;
    m_lastShown = now;
    m_held = false;
    return true;
}

PaceRule::Clock::duration PaceRule::HeldDueIn(Clock::time_point now) const {
    // With a 16 ms interval, 10 ms after the last showing leaves 6 ms; after 20 ms the result is
    // zero.
    return std::max(Clock::duration::zero(), m_lastShown + m_frame - now);
}

void PaceRule::ShownHeld(Clock::time_point now) {
    if (!m_held)
        return;
    m_held = false;
    m_lastShown = now;
}

void PaceRule::Restart() {
    m_shownAny = false;
    m_held = false;
}
