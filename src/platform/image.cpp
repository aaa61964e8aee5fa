/*
 * Paints a pixmap unscaled and feeds press and release to one ClickTracker, whose answer at the
 * release decides on clicked.
 */
#include "platform/image.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

void TImage::SetPicture(const QPixmap& picture) {
    m_picture = picture;
    fitPicture();
    update();
}

void TImage::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    fitPicture();
}

void TImage::fitPicture() {
    // A null picture keeps the present size; resizing to it would collapse the control to nothing.
    if (m_autoSize && !m_picture.isNull())
        resize(m_picture.size());
}

void TImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void TImage::mousePressEvent(QMouseEvent* event) {
    m_click.Completes(*event, rect());
}

void TImage::mouseReleaseEvent(QMouseEvent* event) {
    if (m_click.Completes(*event, rect()))
        emit clicked();
}
