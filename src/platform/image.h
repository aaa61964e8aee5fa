#pragma once

#include "platform/clicktracker.h"

#include <QPixmap>
#include <QRect>
#include <QWidget>

class QMouseEvent;
class QPaintEvent;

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
