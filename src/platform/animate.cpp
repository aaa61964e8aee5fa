#include "platform/animate.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

// About one and a half seconds for a whole flight.
constexpr int kFrameMilliseconds = 75;

constexpr QColor kFolderFront{236, 196, 84};
constexpr QColor kFolderBack{206, 160, 52};
constexpr QColor kFolderEdge{128, 96, 24};
constexpr QColor kSheet{255, 255, 255};
constexpr QColor kSheetEdge{96, 96, 96};
constexpr QColor kSheetLines{80, 112, 176};

// A folder with its tab, open at the top, its left edge at x.
void drawFolder(QPainter& painter, int x) {
    constexpr int kTop = 22;
    constexpr int kWidth = 56;
    constexpr int kHeight = 32;
    painter.setPen(kFolderEdge);
    painter.setBrush(kFolderBack);
    QPainterPath back;
    back.moveTo(x, kTop + kHeight);
    back.lineTo(x, kTop - 4);
    back.lineTo(x + 18, kTop - 4);
    back.lineTo(x + 22, kTop);
    back.lineTo(x + kWidth, kTop);
    back.lineTo(x + kWidth, kTop + kHeight);
    back.closeSubpath();
    painter.drawPath(back);
    painter.setBrush(kFolderFront);
    painter.drawPolygon(
        QPolygon({QPoint(x, kTop + kHeight), QPoint(x + 6, kTop + 8),
                  QPoint(x + kWidth + 6, kTop + 8), QPoint(x + kWidth, kTop + kHeight)}));
}

// A sheet with a few lines of text, centred on (x, y), turned by `angle`.
void drawSheet(QPainter& painter, double x, double y, double angle) {
    painter.save();
    painter.translate(x, y);
    painter.rotate(angle);
    painter.setPen(kSheetEdge);
    painter.setBrush(kSheet);
    painter.drawRect(-7, -9, 14, 18);
    painter.setPen(kSheetLines);
    for (int line = -5; line <= 5; line += 3)
        painter.drawLine(-4, line, 4, line);
    painter.restore();
}

} // namespace

TAnimate::TAnimate(QWidget* parent) : QWidget(parent) {
    setFixedSize(kFrameWidth, kFrameHeight);
    setFocusPolicy(Qt::NoFocus);
    // No background of its own: the window's ground shows through wherever
    // the frame draws nothing.
    setAutoFillBackground(false);
    m_timer.setInterval(kFrameMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, [this] { advance(); });
    m_timer.start();
}

void TAnimate::SetActive(bool active) {
    if (active) {
        if (!m_timer.isActive())
            m_timer.start();
        return;
    }
    m_timer.stop();
    m_frame = kStartFrame;
    update();
}

void TAnimate::advance() {
    m_frame = m_frame >= kStopFrame ? kStartFrame : m_frame + 1;
    update();
}

void TAnimate::paintEvent(QPaintEvent*) {
    constexpr int kLeftFolder = 30;
    constexpr int kRightFolder = 186;
    constexpr double kPi = 3.14159265358979323846;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    drawFolder(painter, kLeftFolder);
    drawFolder(painter, kRightFolder);
    // The sheet rises out of the left folder, arcs over and drops into the
    // right one, tumbling a little on the way.
    const double t = double(m_frame - kStartFrame) / (kStopFrame - kStartFrame);
    const double x = kLeftFolder + 28 + t * (kRightFolder - kLeftFolder);
    const double y = 30 - std::sin(t * kPi) * 20;
    drawSheet(painter, x, y, -20 + 40 * t);
}
