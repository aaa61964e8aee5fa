#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// Desktop notifications, through the desktop's notification server
// (org.freedesktop.Notifications on the session bus), with the
// application's name and icon. Every call is asynchronous: nothing waits for
// the server, and where none runs, or no bus, nothing is shown and nothing
// is reported.
class TDesktopNotifier : public QObject {
    Q_OBJECT
  public:
    // An action's key, and the label of its button.
    using Action = std::pair<QString, QString>;

    explicit TDesktopNotifier(QObject* parent = nullptr);

    // Sends one notification. Its actions are offered only where the server
    // shows actions; `invoked` then runs with the key of the one the user
    // chose. The body is plain text, escaped where the server reads markup.
    // A notification sent before replaces none.
    void Notify(const QString& summary, const QString& body, std::vector<Action> actions,
                std::function<void(const QString& key)> invoked);

    // The application's icon by its name in the icon theme: the menu
    // entry's.
    static constexpr char kIconName[] = "quarrow";

  private slots:
    void actionInvoked(uint id, const QString& key);

  private:
    void send(const QStringList& capabilities);
    void invoke(const QString& key);

    QString m_summary;
    QString m_body;
    std::vector<Action> m_actions;
    std::function<void(const QString&)> m_invoked;
    // The server's id of the notification sent, 0 until it answers.
    uint m_id = 0;
    // An action that came before the server's answer told its id.
    std::vector<std::pair<uint, QString>> m_early;
};
