#pragma once

#include "platform/pacerule.h"

#include <QObject>
#include <QTimer>

#include <functional>

// Passes a stream of changes on at a pace a person can follow, by the rule
// of PaceRule on the steady clock: the first change at once, then at most
// one per interval, and the last one always, at the end of the interval it
// came in, from a timer of its own. Nothing is passed on while nothing
// changed.
class Pacer : public QObject {
    Q_OBJECT
  public:
    // `teller(late)` passes the change on: `late` is true when it runs from the
    // pacer's own timer rather than from inside Changed.
    Pacer(int intervalMilliseconds, std::function<void(bool late)> teller,
          QObject* parent = nullptr);

    // Something changed; `atOnce` passes it on now whatever the pace (an end
    // or a start a listener must not wait for).
    void Changed(bool atOnce = false);
    // A change waits for the end of the interval.
    bool Pending() const { return m_rule.Held(); }

  private:
    std::function<void(bool)> m_tell;
    QTimer m_timer;
    PaceRule m_rule;
};
