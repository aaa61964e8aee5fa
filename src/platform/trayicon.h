#pragma once

#include <QObject>
#include <QString>

// A notification-area icon whose 16 x 16 picture is drawn from a short text.
class TTextTrayIcon : public QObject {
    Q_OBJECT
  public:
    explicit TTextTrayIcon(QObject* parent = nullptr);
    ~TTextTrayIcon() override;

    void SetText(const QString& text);
    QString Text() const { return m_text; }
    void SetIconVisible(bool visible);
    bool IconVisible() const { return m_visible; }

  signals:
    void clicked();

  private:
    QString m_text;
    bool m_visible = false;
};
