/*
 * Couples PaceRule to a single-shot timer: a change is told inside Changed or held until the timer
 * tells it.
 */
#include "platform/pacer.h"

#include <chrono>

Pacer::Pacer(int intervalMilliseconds, std::function<void(bool late)> teller, QObject* parent)
    : QObject(parent), m_tell(std::move(teller)),
      m_rule(std::chrono::milliseconds(intervalMilliseconds)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (!m_rule.Held())
            return;
        m_rule.ShownHeld(PaceRule::Clock::now());
        m_tell(true);
    });
}

void Pacer::Changed(bool atOnce) {
    const PaceRule::Clock::time_point now = PaceRule::Clock::now();
    if (atOnce)
        m_rule.Restart();
    if (m_rule.Arrived(now)) {
        m_timer.stop();
        m_tell(false);
        return;
    }
    // A running timer is left alone, since later held changes share its due time. Rounding up
    // keeps it from being set too short.
    if (!m_timer.isActive())
        m_timer.start(std::chrono::ceil<std::chrono::milliseconds>(m_rule.HeldDueIn(now)));
}
