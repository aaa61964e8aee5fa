#pragma once

#include <chrono>

// Which work events the screen is told of. Blocks arrive far faster than a
// display shows frames (some 27,000 a second from a local server), and every
// caption, picture or bar the window sets is drawn again by the X server, the
// window manager and the tray: told once a frame, they show the same and cost
// a few hundredths of what they did. An event that comes sooner than a frame
// after the last one shown is held; the newest held event is shown when its
// frame is due (the window's timer asks `HeldDueIn`), and at the end of the
// work period, so that the screen always ends on the last count.
//
// Pure and clocked from outside: the window passes the time in, tests pass
// the times of a table.
class WorkPacer {
  public:
    using Clock = std::chrono::steady_clock;
    // About one frame of a 60 Hz display.
    static constexpr std::chrono::milliseconds kFrame{16};

    explicit WorkPacer(Clock::duration frame = kFrame) : m_frame(frame) {}

    // A work event at `now`: true when it is to be shown now (the first of a
    // work period, or a frame or more after the last one shown); false when
    // it is held instead.
    bool Arrived(Clock::time_point now);
    // Whether an event is held, not shown yet.
    bool Held() const { return m_held; }
    // How long from `now` until the held event's frame is due (zero when it
    // is due already).
    Clock::duration HeldDueIn(Clock::time_point now) const;
    // The held event is shown at `now` (its frame came, or the work period
    // ends).
    void ShownHeld(Clock::time_point now);
    // A new work period: its first event is shown at once.
    void Restart();

  private:
    Clock::duration m_frame;
    Clock::time_point m_lastShown{};
    bool m_shownAny = false;
    bool m_held = false;
};
