#pragma once

#include <QRect>

class QMouseEvent;

// A click as the design's controls know it: a left press and a left release
// over the same area; letting go outside the area takes it back. Feed it the
// area's mouse presses and releases.
class ClickTracker {
  public:
    // True when `event` completes a click.
    bool Completes(const QMouseEvent& event, const QRect& area);

  private:
    bool m_pressed = false;
};
