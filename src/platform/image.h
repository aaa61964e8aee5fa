#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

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

// A picture drawn from the control's top left corner. With AutoSize on the
// control takes the picture's size; what lies outside the parent is cut.
// `clicked` comes with every click on it. It takes no focus.
class TImage : public QWidget {
    Q_OBJECT

  public:
    explicit TImage(QWidget* parent);

    void SetPicture(const QPixmap& picture);
    const QPixmap& Picture() const { return m_picture; }
    void SetAutoSize(bool autoSize);
    bool AutoSize() const { return m_autoSize; }

  signals:
    void clicked();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    void fitPicture();

    QPixmap m_picture;
    bool m_autoSize = false;
    ClickTracker m_click;
};
