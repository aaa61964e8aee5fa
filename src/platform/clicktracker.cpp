/*
 * Pairs left-button presses with releases through one flag kept between calls.
 */
#include "platform/clicktracker.h"

#include <QMouseEvent>

bool ClickTracker::Completes(const QMouseEvent& event, const QRect& area) {
    if (event.button() != Qt::LeftButton)
        return false;
    if (event.type() == QEvent::MouseButtonPress) {
        m_pressed = true;
        return false;
    }
    const bool click = m_pressed && event.type() == QEvent::MouseButtonRelease &&
                       area.contains(event.position().toPoint());
    // Cleared wherever the release lands, so another click needs a new press first.
    m_pressed = false;
    return click;
}
