#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>

#include "platform/clicktracker.h"

#include <functional>

class QSystemTrayIcon;

// A notification-area icon whose 16 x 16 picture is drawn from a short text.
// Its state (text, picture, visibility) is kept here whether or not the
// desktop has a notification area, so it is the same with and without one.
// The desktop's icon is made only once a notification area exists (asking
// for one where there is none only earns a warning), and the area is looked
// for again while it matters: to put a visible icon in as soon as one
// appears, and to bring the hidden program to the taskbar if it goes.
class TTextTrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TTextTrayIcon(QObject* parent = nullptr);
    ~TTextTrayIcon() override;

    // Draws the picture from the text; the same text in the same colours
    // gives the same picture, which is kept. Says whether the text changed.
    bool SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetIconVisible(bool visible);
    bool IconVisible() const { return m_visible; }

    // When on, minimizing the application hides it into the notification
    // area where the desktop has one: the main window is hidden for good
    // (unless no other window would come back) and the icon is shown. The
    // other windows leave the screen with the minimized application and come
    // back when it is restored. Without a notification area the application
    // is minimized to the taskbar instead.
    void SetMinimizeToTray(bool on);
    bool MinimizeToTray() const { return m_minimizeToTray; }

    // The picture as last drawn, opaque.
    const QImage& Picture() const { return m_picture; }
    // How many pictures went to the desktop: an unchanged one is not sent
    // again.
    int PicturesSent() const { return m_picturesSent; }
    const QFont& Font() const { return m_font; }
    // Whether the icon is in the desktop's notification area, or waiting
    // for one to appear.
    bool OnDesktop() const { return m_desktopIcon != nullptr; }

    // Whether the desktop has a notification area now; Qt's answer unless
    // replaced (tests stand in for a desktop with or without one).
    std::function<bool()> TrayAvailable;
    // Looks at the desktop's notification area now rather than at the next
    // look; the looks come this often while they matter.
    void LookForTray();
    static constexpr int kTrayLookMilliseconds = 1000;

    static constexpr int kSize = 16;

  signals:
    // A click with the left button.
    void clicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QImage draw(const QString& text, const QColor& ground, const QColor& ink) const;
    void applicationMinimized();
    bool trayAvailable() const;
    void makeDesktopIcon();
    void keepLooking();

    QSystemTrayIcon* m_desktopIcon = nullptr;
    QTimer m_trayLook;
    ClickTracker m_click;
    QFont m_font;
    QString m_text;
    QColor m_ground;
    QColor m_ink;
    QImage m_picture;
    QImage m_sentPicture;
    int m_picturesSent = 0;
    bool m_visible = false;
    bool m_minimizeToTray = false;
    QMetaObject::Connection m_minimizedConnection;
};
