#pragma once

#include <QTimer>
#include <QWidget>

// The file-copy animation: a sheet of paper flies from one folder to another.
// Our own drawing, in frames of 272 x 60 pixels on a transparent ground. It
// plays from the moment it is created, looping over frames 1 to 20; made
// inactive it stops on frame 1.
class TAnimate : public QWidget {
    Q_OBJECT
  public:
    explicit TAnimate(QWidget* parent);

    void SetActive(bool active);
    bool Active() const { return m_timer.isActive(); }
    // The frame on show, 1 to 20.
    int Frame() const { return m_frame; }

    static constexpr int kFrameWidth = 272;
    static constexpr int kFrameHeight = 60;
    static constexpr int kStartFrame = 1;
    static constexpr int kStopFrame = 20;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    void advance();

    QTimer m_timer;
    int m_frame = kStartFrame;
};
