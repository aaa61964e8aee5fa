#pragma once

#include <QProgressBar>

#include <cstdint>

// A progress bar drawn as one continuous bar. Its minimum is 0; the position
// always lies within 0 and the maximum, and is read back from the bar: a
// count above the maximum reads back as the maximum, and with a maximum of 0
// the position is 0. A maximum of 0 means the total is unknown, which the
// bar shows as a busy indicator.
class TProgressBar : public QProgressBar {
    Q_OBJECT
  public:
    explicit TProgressBar(QWidget* parent);

    void SetMax(int32_t maximum);
    int32_t Max() const { return maximum(); }
    void SetPosition(int32_t position);
    int32_t Position() const { return value() < 0 ? 0 : value(); }
};
