#include "platform/trayicon.h"

#include "platform/application.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QWidget>

#include <algorithm>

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
    : QObject(parent), TrayAvailable(&QSystemTrayIcon::isSystemTrayAvailable), m_font(smallFont()) {
    m_trayLook.setInterval(kTrayLookMilliseconds);
    connect(&m_trayLook, &QTimer::timeout, this, [this] { LookForTray(); });
    SetText(QString());
}

TTextTrayIcon::~TTextTrayIcon() {
    if (m_desktopIcon)
        qApp->removeEventFilter(this);
    if (m_minimizeToTray && Application)
        Application->MinimizesToTray = nullptr;
}

bool TTextTrayIcon::trayAvailable() const {
    return TrayAvailable && TrayAvailable();
}

void TTextTrayIcon::makeDesktopIcon() {
    m_desktopIcon = new QSystemTrayIcon(this);
    m_desktopIcon->setIcon(QIcon(QPixmap::fromImage(m_sentPicture)));
    // A notification area over D-Bus reports the click it saw as Trigger;
    // a double click there comes as Trigger and then DoubleClick, and the
    // one click is the first.
    connect(m_desktopIcon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger)
                    emit clicked();
            });
    // An icon embedded in an X notification area is a window of Qt's that
    // reports Trigger at the press; the click comes at the release here.
    qApp->installEventFilter(this);
}

bool TTextTrayIcon::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->inherits("QSystemTrayIconSys"))
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    if (m_click.Completes(*mouse, window->rect()))
        emit clicked();
    // Qt's own handling of the left button is the click at the press.
    return type != QEvent::MouseButtonRelease;
}

void TTextTrayIcon::LookForTray() {
    const bool available = trayAvailable();
    if (available && m_visible && !m_desktopIcon) {
        makeDesktopIcon();
        m_desktopIcon->setVisible(true);
    }
    if (!available && Application && Application->HiddenInTray())
        Application->TrayLost();
    keepLooking();
}

void TTextTrayIcon::keepLooking() {
    const bool matters = (m_visible && !m_desktopIcon) ||
                         (m_minimizeToTray && Application && Application->HiddenInTray());
    if (matters && !m_trayLook.isActive())
        m_trayLook.start();
    else if (!matters)
        m_trayLook.stop();
}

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

bool TTextTrayIcon::SetText(const QString& text) {
    const QPalette palette = QGuiApplication::palette();
    const QColor ground = palette.color(QPalette::Button);
    const QColor ink = palette.color(QPalette::WindowText);
    // The picture follows from the text and the two colours alone, so the
    // same text in the same colours is the same picture: every work event
    // sets the text, and laying out a font that often would cost more than
    // the rest of the work handler together.
    if (!m_picture.isNull() && text == m_text && ground == m_ground && ink == m_ink)
        return false;
    const bool changed = text != m_text;
    m_text = text;
    m_ground = ground;
    m_ink = ink;
    m_picture = draw(text, ground, ink);
    // The desktop hears of the picture only when it changed.
    if (m_picture != m_sentPicture) {
        m_sentPicture = m_picture;
        if (m_desktopIcon)
            m_desktopIcon->setIcon(QIcon(QPixmap::fromImage(m_picture)));
        ++m_picturesSent;
    }
    return changed;
}

void TTextTrayIcon::SetIconVisible(bool visible) {
    if (m_visible == visible)
        return;
    m_visible = visible;
    if (visible && !m_desktopIcon && trayAvailable())
        makeDesktopIcon();
    // Once made, Qt keeps the icon waiting while the notification area is
    // away and puts it back when the desktop re-creates it.
    if (m_desktopIcon)
        m_desktopIcon->setVisible(visible);
    keepLooking();
}

void TTextTrayIcon::SetMinimizeToTray(bool on) {
    m_minimizeToTray = on;
    disconnect(m_minimizedConnection);
    if (!Application)
        return;
    if (on) {
        m_minimizedConnection = connect(Application, &TApplication::minimized, this,
                                        [this] { applicationMinimized(); });
        Application->MinimizesToTray = [this] { return trayAvailable(); };
    } else {
        Application->MinimizesToTray = nullptr;
    }
}

void TTextTrayIcon::applicationMinimized() {
    if (Application->HiddenInTray()) {
        // The main window is hidden, not just taken off the screen, so that
        // restoring the application never brings it back; but only while
        // another window would come back, or the icon would restore nothing.
        TForm* main = Application->MainForm();
        const auto& forms = Application->Forms();
        const bool another = std::any_of(forms.begin(), forms.end(), [main](const TForm* form) {
            return form != main && form->Visible();
        });
        if (main && another)
            main->Hide();
    }
    SetIconVisible(true);
    keepLooking();
}
