#pragma once

// Where a label's text really lands: the window is drawn with and without
// the label's text, and the pixels that differ are the text's. This measures
// the font that is drawn, whatever font was asked for.

#include <QImage>
#include <QLabel>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QWidget>

inline QRect PaintedTextRect(QWidget* window, QLabel* label) {
    const QImage with = window->grab().toImage();
    const QString text = label->text();
    label->setText(QString());
    const QImage without = window->grab().toImage();
    label->setText(text);
    QRect painted;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                painted |= QRect(x, y, 1, 1);
    // grab() works in device pixels; the design is in logical ones.
    const qreal scale = with.devicePixelRatio();
    return QRectF(QPointF(painted.topLeft()) / scale, QSizeF(painted.size()) / scale)
        .toAlignedRect();
}
