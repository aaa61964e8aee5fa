#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QObject>
#include <QString>

class QSystemTrayIcon;

// A notification-area icon whose 16 x 16 picture is drawn from a short text.
// Its state (text, picture, visibility) is kept here whether or not the
// desktop has a notification area, so it is the same with and without one.
class TTextTrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TTextTrayIcon(QObject* parent = nullptr);
    ~TTextTrayIcon() override;

    // Draws the picture from the text; the same text in the same colours
    // gives the same picture, which is kept.
    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetIconVisible(bool visible);
    bool IconVisible() const { return m_visible; }

    // When on, minimizing the application hides it into the notification
    // area: the main window is hidden for good and the icon is shown. The
    // other windows leave the screen with the minimized application and come
    // back when it is restored.
    void SetMinimizeToTray(bool on);
    bool MinimizeToTray() const { return m_minimizeToTray; }

    // The picture as last drawn, opaque.
    const QImage& Picture() const { return m_picture; }
    // How many pictures went to the desktop: an unchanged one is not sent
    // again.
    int PicturesSent() const { return m_picturesSent; }
    const QFont& Font() const { return m_font; }

    static constexpr int kSize = 16;

  signals:
    // A click with the left button.
    void clicked();

  private:
    QImage draw(const QString& text, const QColor& ground, const QColor& ink) const;
    void applicationMinimized();

    QSystemTrayIcon* m_desktopIcon;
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
