#pragma once

#include <chrono>

// The rule of a pace a person (or a screen) can follow: the first change of
// a period is passed on at once, then at most one per interval; a change
// that comes sooner is held, and the newest held one is passed on when its
// interval is due (the owner's timer asks `HeldDueIn`) or when the owner
// ends the period, so the last change is never lost.
//
// Pure and clocked from outside: the owner passes the time in, tests pass
// the times of a table. The progress window paces its work events by it,
// the accessibility layer (Pacer) what it tells a screen reader.
class PaceRule {
  public:
    using Clock = std::chrono::steady_clock;
    // About one frame of a 60 Hz display.
    static constexpr std::chrono::milliseconds kFrame{16};

    explicit PaceRule(Clock::duration frame = kFrame) : m_frame(frame) {}

    // A change at `now`: true when it is to be shown now (the first of a
    // period, or an interval or more after the last one shown); false when
    // it is held instead.
    bool Arrived(Clock::time_point now);
    // Whether a change is held, not shown yet.
    bool Held() const { return m_held; }
    // How long from `now` until the held change is due (zero when it is due
    // already).
    Clock::duration HeldDueIn(Clock::time_point now) const;
    // The held change is shown at `now` (its interval passed, or the period
    // ends).
    void ShownHeld(Clock::time_point now);
    // A new period: its first change is shown at once.
    void Restart();

  private:
    Clock::duration m_frame;
    Clock::time_point m_lastShown{};
    bool m_shownAny = false;
    bool m_held = false;
};
