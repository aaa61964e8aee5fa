// What the desktop is told of a download, on a session bus of the test's
// own: a notification server that records what it is sent and a dock that
// records the launcher entry's signals, as the desktop's would.

#include "platform/desktopbus.h"
#include "support/program_windows.h"
#include "support/session_bus.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

namespace {

const QString kProgramBus = QStringLiteral("quarrow-test-program");
const QString kAddress = QStringLiteral("http://127.0.0.1:8080/files/archive.zip");
constexpr char kNotifications[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
// As long as a user would wait for a notification: a busy machine and the
// sanitized build take their time, a working program far less.
constexpr int kWaitMs = 20000;

struct Notice {
    QString application;
    uint replaces;
    QString icon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout;
};

// A notification server as the desktop runs one, showing what its
// capabilities say; it records every notification and every question.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

  public:
    NotificationServer(const std::string& address, QStringList capabilities)
        : m_bus(QDBusConnection::connectToBus(QString::fromStdString(address),
                                              QStringLiteral("quarrow-test-notifications"))),
          m_capabilities(std::move(capabilities)) {
        EXPECT_TRUE(
            m_bus.registerObject(kNotificationsPath, this, QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(m_bus.registerService(kNotifications));
    }
    ~NotificationServer() override {
        m_bus.unregisterService(kNotifications);
        m_bus.unregisterObject(kNotificationsPath);
        QDBusConnection::disconnectFromBus(m_bus.name());
    }

    // The user presses the button of action `key` on notification `id`.
    void press(uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(kNotificationsPath, kNotifications,
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        m_bus.send(signal);
    }

    std::vector<Notice> notices;
    int questions = 0;
    static constexpr uint kFirstId = 41;

  public slots:
    QStringList GetCapabilities() {
        ++questions;
        return m_capabilities;
    }
    uint Notify(const QString& application, uint replaces, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout) {
        notices.push_back({application, replaces, icon, summary, body, actions, hints, timeout});
        return kFirstId + static_cast<uint>(notices.size()) - 1;
    }
    void CloseNotification(uint) {}
    QString GetServerInformation(QString& vendor, QString& version, QString& protocolVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        protocolVersion = QStringLiteral("1.2");
        return QStringLiteral("recording server");
    }

  private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
};

struct LauncherUpdate {
    QString path;
    QString entry;
    double progress;
    bool visible;
};

// A dock: it reads every launcher entry's Update signal, from any sender
// and object, as docks and task managers do.
class Dock : public QObject {
    Q_OBJECT

  public:
    explicit Dock(const std::string& address)
        : m_bus(QDBusConnection::connectToBus(QString::fromStdString(address),
                                              QStringLiteral("quarrow-test-dock"))) {
        EXPECT_TRUE(m_bus.connect(QString(), QString(),
                                  QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                  QStringLiteral("Update"), this, SLOT(update(QDBusMessage))));
    }
    ~Dock() override { QDBusConnection::disconnectFromBus(m_bus.name()); }

    std::vector<LauncherUpdate> updates;

  public slots:
    void update(const QDBusMessage& message) {
        const QList<QVariant> arguments = message.arguments();
        ASSERT_EQ(arguments.size(), 2);
        const QVariantMap properties = qdbus_cast<QVariantMap>(arguments[1]);
        updates.push_back({message.path(), arguments[0].toString(),
                           properties.value(QStringLiteral("progress"), -1.0).toDouble(),
                           properties.value(QStringLiteral("progress-visible")).toBool()});
    }

  private:
    QDBusConnection m_bus;
};

class DesktopTold : public ProgressWindowTest {
  protected:
    static void SetUpTestSuite() {
        ProgressWindowTest::SetUpTestSuite();
        s_bus = std::make_unique<SessionBus>();
        QDBusConnection::connectToBus(QString::fromStdString(s_bus->address()), kProgramBus);
        UseDesktopBus(kProgramBus);
    }
    static void TearDownTestSuite() {
        UseDesktopBus(QString());
        QDBusConnection::disconnectFromBus(kProgramBus);
        s_bus.reset();
    }
    void SetUp() override {
        // OK shows the window anew for each download.
        Form2->Hide();
        ProgressWindowTest::SetUp();
        RewindProgressWindow();
        PrepareDownload(kAddress);
        Form2->WorkClock = [this] { return m_now; };
        Form2->BodyArrivedWhole = [] { return true; };
        m_trayAvailable = Form2->TextTrayIcon1->TrayAvailable;
    }
    void TearDown() override {
        Application->Restore();
        Form2->TextTrayIcon1->TrayAvailable = m_trayAvailable;
        Form2->WorkClock = [] { return PaceRule::Clock::now(); };
        Form2->BodyArrivedWhole = [] { return Form2->IdHTTP1->BodyComplete(); };
        ProgressWindowTest::TearDown();
    }

    // A body of `length` bytes arriving in `blocks` work events a display
    // frame apart each, and its end.
    void download(int64_t length, int blocks) {
        Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, length);
        for (int block = 1; block <= blocks; ++block) {
            m_now += PaceRule::kFrame;
            Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, length * block / blocks);
        }
        Application->Dispatch([] { Form2->IdHTTP1WorkEnd(Form2->IdHTTP1.get(), wmRead); });
    }

    // Hidden into the notification area, or an icon in the taskbar.
    void minimize(bool tray) {
        Form2->TextTrayIcon1->TrayAvailable = [tray] { return tray; };
        Form2->Button6Click();
        ASSERT_TRUE(Application->Minimized());
        ASSERT_EQ(Application->HiddenInTray(), tray);
    }

    // Whatever the program sent the notification server before now has
    // reached it: the server answers in order what one connection sends.
    static void serverHasHeardAll() {
        QDBusMessage ping =
            QDBusMessage::createMethodCall(kNotifications, kNotificationsPath, kNotifications,
                                           QStringLiteral("GetServerInformation"));
        QDBusPendingCallWatcher answer(DesktopBus().asyncCall(ping));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, kWaitMs));
        ASSERT_FALSE(answer.isError()) << answer.error().message().toStdString();
    }

    // Whatever the program signalled before now has reached the dock: the
    // bus keeps one sender's signals in order.
    static void dockHasHeardAll(Dock& dock) {
        QDBusMessage marker = QDBusMessage::createSignal(
            QStringLiteral("/marker"), QStringLiteral("com.canonical.Unity.LauncherEntry"),
            QStringLiteral("Update"));
        marker << QStringLiteral("application://marker.desktop") << QVariantMap();
        DesktopBus().send(marker);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !dock.updates.empty() && dock.updates.back().path == "/marker"; },
            kWaitMs));
        dock.updates.pop_back();
    }

    static std::unique_ptr<SessionBus> s_bus;
    PaceRule::Clock::time_point m_now = PaceRule::Clock::now();
    std::function<bool()> m_trayAvailable;
};

std::unique_ptr<SessionBus> DesktopTold::s_bus;

TEST_F(DesktopTold, AnEndInTheTrayIsNotifiedOnceAndItsActionsDoWhatThePanelDoes) {
    NotificationServer server(s_bus->address(),
                              {QStringLiteral("actions"), QStringLiteral("body")});
    minimize(true);
    download(4096, 4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.notices.empty(); }, kWaitMs));
    const Notice& notice = server.notices.front();
    EXPECT_EQ(notice.application, QStringLiteral("Quarrow"));
    EXPECT_EQ(notice.replaces, 0u);
    EXPECT_EQ(notice.icon, QStringLiteral("quarrow"));
    EXPECT_EQ(notice.hints.value(QStringLiteral("desktop-entry")), QStringLiteral("quarrow"));
    EXPECT_EQ(notice.summary, QStringLiteral("Download has finished"));
    EXPECT_EQ(notice.body, QStringLiteral("archive.zip"));
    EXPECT_EQ(notice.actions,
              (QStringList{"open-file", "Open file", "open-directory", "Open directory"}));
    EXPECT_EQ(notice.timeout, -1);

    m_shell.calls.clear();
    server.press(NotificationServer::kFirstId, QStringLiteral("open-file"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_shell.calls.size() == 1; }, kWaitMs));
    EXPECT_EQ(m_shell.calls.back(),
              (ShellCall{QByteArray::fromStdString(directory() / "archive.zip"), false}));
    // Once the get has returned, the "To:" line holds the directory.
    Form2->Label5->SetPath(QByteArray::fromStdString(directory().path()));
    server.press(NotificationServer::kFirstId, QStringLiteral("open-directory"));
    // Another notification's button, or one never offered, does nothing.
    server.press(NotificationServer::kFirstId + 5, QStringLiteral("open-file"));
    server.press(NotificationServer::kFirstId, QStringLiteral("default"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_shell.calls.size() >= 2; }, kWaitMs));
    serverHasHeardAll();
    Application->ProcessMessages();
    EXPECT_EQ(m_shell.calls, (std::vector<ShellCall>{
                                 {QByteArray::fromStdString(directory() / "archive.zip"), false},
                                 {QByteArray::fromStdString(directory().path()), false}}));
    EXPECT_EQ(server.notices.size(), 1u) << "one notification for one download";
    EXPECT_TRUE(Application->Minimized()) << "the notification brings nothing forward";
}

TEST_F(DesktopTold, AnEndIsNotifiedOnlyWhenTheWindowIsOutOfSight) {
    const struct {
        const char* name;
        bool minimized;
        bool tray;
        size_t notices;
    } cases[] = {
        // (An icon in the taskbar is out of sight too, but Qt's offscreen
        // platform shows such a window again at once.)
        {"on the screen", false, false, 0},
        {"hidden into the notification area", true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // Without actions the server gets none, and the text as it is.
        NotificationServer server(s_bus->address(), {QStringLiteral("body")});
        if (c.minimized)
            minimize(c.tray);
        download(1000, 2);
        serverHasHeardAll();
        ASSERT_TRUE(QTest::qWaitFor([&] { return server.notices.size() >= c.notices; }, kWaitMs));
        serverHasHeardAll();
        EXPECT_EQ(server.notices.size(), c.notices);
        EXPECT_EQ(server.questions, static_cast<int>(c.notices)) << "nothing is asked either";
        if (c.notices > 0) {
            EXPECT_TRUE(server.notices.back().actions.isEmpty());
        }
        TearDown();
    }
}

TEST_F(DesktopTold, AFailureOutOfSightIsNotifiedByItsFirstLine) {
    NotificationServer server(s_bus->address(),
                              {QStringLiteral("actions"), QStringLiteral("body-markup")});
    // Nothing listens on the port: the get fails as OK makes it.
    Form2->Hide();
    Form1->Show();
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/a <b> & c.bin").arg(freeLoopbackPort());
    Form1->Edit1->setText(address);
    minimize(true);
    Application->Dispatch([] { Form1->Button1Click(); });
    ASSERT_EQ(m_failures.texts.size(), 1u);
    ASSERT_TRUE(m_failures.texts.back().startsWith("Socket Error # 10061\r\n"))
        << m_failures.texts.back().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.notices.empty(); }, kWaitMs));
    EXPECT_EQ(server.notices.front().summary, QStringLiteral("Socket Error # 10061"));
    // A server that reads markup gets the name escaped, so it shows as is.
    EXPECT_EQ(server.notices.front().body, QStringLiteral("a &lt;b&gt; &amp; c.bin"));
    EXPECT_TRUE(server.notices.front().actions.isEmpty()) << "nothing to open";
    Application->Dispatch([] { Application->ShowFailure("a second failure"); });
    serverHasHeardAll();
    EXPECT_EQ(server.notices.size(), 1u) << "one download, one notification";
}

TEST_F(DesktopTold, WithoutANotificationServerOrABusTheDownloadEndsAsEver) {
    for (const bool bus : {true, false}) {
        SCOPED_TRACE(bus ? "a bus where no server runs" : "no bus at all");
        SetUp();
        if (!bus)
            UseDesktopBus(QStringLiteral("quarrow-test-never-connected"));
        minimize(true);
        // The end comes back at once: nothing waits for an answer.
        download(1000, 2);
        EXPECT_EQ(Form2->size(), QSize(386, 251));
        EXPECT_TRUE(m_failures.texts.empty());
        // The question went nowhere, and nothing came of it.
        for (int i = 0; i < 10; ++i)
            Application->ProcessMessages();
        EXPECT_TRUE(m_failures.texts.empty());
        UseDesktopBus(kProgramBus);
        TearDown();
    }
}

TEST_F(DesktopTold, TheLauncherEntryFollowsTheWindowsFiguresAndLosesItsBarAtTheEnd) {
    Dock dock(s_bus->address());
    download(4000, 4);
    dockHasHeardAll(dock);
    ASSERT_EQ(dock.updates.size(), 5u);
    const double expected[] = {0.25, 0.5, 0.75, 1.0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(dock.updates[i].progress, expected[i]) << i;
        EXPECT_TRUE(dock.updates[i].visible) << i;
    }
    EXPECT_FALSE(dock.updates.back().visible) << "hidden at the end";
    for (const LauncherUpdate& update : dock.updates) {
        EXPECT_EQ(update.entry, QStringLiteral("application://quarrow.desktop"));
        EXPECT_EQ(update.path, QStringLiteral("/com/canonical/unity/launcherentry/quarrow"));
    }
}

TEST_F(DesktopTold, TheLauncherEntryIsPacedLikeTheWindowAndSilentForAnUnknownLength) {
    Dock dock(s_bus->address());
    // Within one frame only the first is shown, and the last before the end.
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 1000);
    for (int64_t count : {100, 200, 300}) {
        m_now += std::chrono::milliseconds(1);
        Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, count);
    }
    Application->Dispatch([] { Form2->IdHTTP1WorkEnd(Form2->IdHTTP1.get(), wmRead); });
    dockHasHeardAll(dock);
    ASSERT_EQ(dock.updates.size(), 3u);
    EXPECT_EQ(dock.updates[0].progress, 0.1);
    EXPECT_EQ(dock.updates[1].progress, 0.3);
    EXPECT_TRUE(dock.updates[1].visible);
    EXPECT_FALSE(dock.updates[2].visible);

    dock.updates.clear();
    SetUp();
    download(0, 3);
    dockHasHeardAll(dock);
    EXPECT_TRUE(dock.updates.empty()) << "no fraction of an unknown length";
}

} // namespace

#include "desktop_test.moc"
