/*
 * Limits how often m_tell runs, using the time since the last call and a single-shot timer for the
 * held-back change.
 */
#include "platform/pacer.h"

Pacer::Pacer(int intervalMilliseconds, std::function<void(bool late)> teller, QObject* parent)
    : QObject(parent), m_tell(std::move(teller)), m_interval(intervalMilliseconds) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_pending)
            tell(true);
    });
}

void Pacer::Changed(bool atOnce) {
    const bool due = !m_sinceTold.isValid() || m_sinceTold.elapsed() >= m_interval;
    if (atOnce || due) {
        m_timer.stop();
        tell(false);
        return;
    }
    m_pending = true;
    // With an interval of 100 and a change at 30, the timer runs 70; later changes don't restart
    // it.
    if (!m_timer.isActive())
        m_timer.start(static_cast<int>(m_interval - m_sinceTold.elapsed()));
}

void Pacer::tell(bool late) {
    // Reset before the call, so a Changed made inside m_tell stays pending.
    m_pending = false;
    m_sinceTold.start();
    m_tell(late);
}
