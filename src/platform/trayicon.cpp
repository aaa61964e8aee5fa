#include "platform/trayicon.h"

#include "platform/application.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

// The text is centred on this many pixels, one less than the square: the
// centring of the original design, kept so the figures sit where they did.
constexpr int kCentringSpan = 15;
// The character height of the small bitmap font the design asks for.
constexpr int kFontPixels = 8;

QFont smallFont() {
    QFont font;
    // The design's bitmap font first; where it is missing, the narrowest of
    // the scalable fonts we install, so that "25%" still fits the square.
    font.setFamilies({QStringLiteral("Small Fonts"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kFontPixels);
    // Hard pixels, as a bitmap font draws them: the picture holds the ground
    // and the text colour and nothing in between.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

TTextTrayIcon::TTextTrayIcon(QObject* parent)
    : QObject(parent), m_desktopIcon(new QSystemTrayIcon(this)), m_font(smallFont()) {
    connect(m_desktopIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // A double click reports Trigger first and DoubleClick after
                // it: the one click comes at the first.
                if (reason == QSystemTrayIcon::Trigger)
                    emit clicked();
            });
    SetText(QString());
}

TTextTrayIcon::~TTextTrayIcon() = default;

QImage TTextTrayIcon::draw(const QString& text, const QColor& ground, const QColor& ink) const {
    QImage picture(kSize, kSize, QImage::Format_RGB32);
    picture.fill(ground);
    QPainter painter(&picture);
    painter.setFont(m_font);
    painter.setPen(ink);
    const QFontMetrics metrics(m_font);
    // Integer division truncates toward zero: a text 17 or more pixels wide
    // starts left of the square, and the painter cuts it at the edges.
    const int left = (kCentringSpan - metrics.horizontalAdvance(text)) / 2;
    const int top = (kCentringSpan - metrics.height()) / 2;
    painter.drawText(left, top + metrics.ascent(), text);
    return picture;
}

void TTextTrayIcon::SetText(const QString& text) {
    const QPalette palette = QGuiApplication::palette();
    const QColor ground = palette.color(QPalette::Button);
    const QColor ink = palette.color(QPalette::WindowText);
    // The picture follows from the text and the two colours alone, so the
    // same text in the same colours is the same picture: every work event
    // sets the text, and laying out a font that often would cost more than
    // the rest of the work handler together.
    if (!m_picture.isNull() && text == m_text && ground == m_ground && ink == m_ink)
        return;
    m_text = text;
    m_ground = ground;
    m_ink = ink;
    m_picture = draw(text, ground, ink);
    // The desktop hears of the picture only when it changed.
    if (m_picture != m_sentPicture) {
        m_sentPicture = m_picture;
        m_desktopIcon->setIcon(QIcon(QPixmap::fromImage(m_picture)));
        ++m_picturesSent;
    }
}

void TTextTrayIcon::SetIconVisible(bool visible) {
    if (m_visible == visible)
        return;
    m_visible = visible;
    // Without a notification area Qt keeps the icon waiting and puts it in
    // as soon as one appears, as it does when the desktop re-creates it.
    m_desktopIcon->setVisible(visible);
}

void TTextTrayIcon::SetMinimizeToTray(bool on) {
    m_minimizeToTray = on;
    disconnect(m_minimizedConnection);
    if (on && Application)
        m_minimizedConnection = connect(Application, &TApplication::minimized, this,
                                        [this] { applicationMinimized(); });
}

void TTextTrayIcon::applicationMinimized() {
    // The main window is hidden, not just taken off the screen, so that
    // restoring the application never brings it back.
    if (TForm* main = Application->MainForm())
        main->Hide();
    SetIconVisible(true);
}
