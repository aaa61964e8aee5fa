#pragma once

#include <QProgressBar>

#include <cstdint>

// A progress bar drawn as one continuous bar. Its minimum is 0; the position
// always lies within 0 and the maximum, and is read back from the bar: a
// count above the maximum reads back as the maximum, and with a maximum of 0
// the position is 0. A maximum of 0 means the total is unknown, which the
// bar shows as a busy indicator.
//
// Position and maximum are 64-bit byte counts and read back exactly. The
// control underneath counts in 32 bits: a maximum beyond that range is
// shown scaled down by a power of two, which keeps far more steps than the
// bar has pixels, and a position equal to the maximum fills it.
class TProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit TProgressBar(QWidget* parent);

    void SetMax(int64_t maximum);
    int64_t Max() const { return m_maximum; }
    void SetPosition(int64_t position);
    int64_t Position() const { return m_position; }

  private:
    int64_t m_maximum = 100;
    int64_t m_position = 0;
    // The control shows counts shifted right by this many bits.
    int m_shift = 0;
};
