#include "platform/application.h"
#include "platform/exception.h"
#include "platform/form.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records what the failure box would show instead of opening it.
class FailureBoxRecorder {
  public:
    FailureBoxRecorder() {
        Application->SetTitle(QStringLiteral("Quarrow"));
        Application->FailureBoxPresenter = [this](const QString& caption, const QString& text) {
            shown.emplace_back(caption, text);
        };
    }
    ~FailureBoxRecorder() { Application->FailureBoxPresenter = nullptr; }

    std::vector<std::pair<QString, QString>> shown;
};

TEST(Dispatch, ReportsWhateverEscapesAHandlerAndGoesOn) {
    FailureBoxRecorder box;
    int reached = 0;
    Application->Dispatch([&] {
        reached = 1;
        throw Exception("Disk full");
    });
    Application->Dispatch([] { throw std::bad_alloc(); });
    Application->Dispatch([] { throw std::runtime_error("broken"); });
    Application->Dispatch([] { throw 42; });
    Application->Dispatch([&] { reached = 2; });

    ASSERT_EQ(box.shown.size(), 4u);
    for (const auto& [caption, text] : box.shown)
        EXPECT_EQ(caption, QStringLiteral("Quarrow"));
    EXPECT_EQ(box.shown[0].second, QStringLiteral("Disk full."));
    EXPECT_EQ(box.shown[1].second, QStringLiteral("Out of memory."));
    EXPECT_EQ(box.shown[2].second, QStringLiteral("broken."));
    EXPECT_EQ(box.shown[3].second, QStringLiteral("Unknown failure."));
    // The state the handlers reached stays, and later handlers still run.
    EXPECT_EQ(reached, 2);
}

TEST(Dispatch, AFailureInAShowHandlerIsReportedAndTheWindowStillShows) {
    FailureBoxRecorder box;
    TForm form;
    form.OnShow = [] { throw Exception("File not found"); };
    form.Show();
    ASSERT_EQ(box.shown.size(), 1u);
    EXPECT_EQ(box.shown[0].second, QStringLiteral("File not found."));
    EXPECT_TRUE(form.Visible());
    EXPECT_TRUE(form.isVisible());
}

TEST(FormShow, ShowHandlerRunsFirstThenCentredOnceAndKeptAfter) {
    TForm form;
    form.SetClientSize(200, 100);
    bool visibleInHandler = true;
    form.OnShow = [&] { visibleInHandler = form.isVisible(); };
    form.Show();
    EXPECT_FALSE(visibleInHandler);
    ASSERT_TRUE(form.isVisible());

    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE(std::abs(form.geometry().center().x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(form.geometry().center().y() - screen.center().y()), 1);

    form.move(10, 20);
    const QPoint moved = form.pos();
    form.Hide();
    EXPECT_FALSE(form.Visible());
    form.Show();
    EXPECT_EQ(form.pos(), moved);
}

TEST(CloseRule, AWindowOtherThanTheMainOneHidesAndRunsItsHandlersInOrder) {
    TForm form;
    std::vector<std::string> calls;
    form.OnCloseQuery = [&](bool&) { calls.push_back("query"); };
    form.OnClose = [&](TCloseAction& action) {
        calls.push_back(action == caHide ? "close:hide" : "close:other");
    };
    form.Show();
    // The frame's close box arrives as a close event.
    form.close();
    EXPECT_EQ(calls, (std::vector<std::string>{"query", "close:hide"}));
    EXPECT_FALSE(form.Visible());
    EXPECT_FALSE(Application->Terminated());
}

TEST(CloseRule, ARefusingCloseQueryKeepsTheWindow) {
    TForm form;
    bool closeRan = false;
    form.OnCloseQuery = [](bool& canClose) { canClose = false; };
    form.OnClose = [&](TCloseAction&) { closeRan = true; };
    form.Show();
    form.Close();
    EXPECT_TRUE(form.Visible());
    EXPECT_FALSE(closeRan);
}

TEST(Minimize, WindowsLeaveTheScreenKeepTheirFlagsAndComeBackOnRestore) {
    // Registered with the application as CreateForm does; each leaves the
    // application's list when it is destroyed at the end of the test.
    TForm* firstForm = nullptr;
    TForm* secondForm = nullptr;
    Application->CreateForm(firstForm);
    Application->CreateForm(secondForm);
    std::unique_ptr<TForm> firstOwner(firstForm), secondOwner(secondForm);
    TForm& first = *firstForm;
    TForm& second = *secondForm;
    first.Show();
    second.Show();
    int minimizedSignals = 0;
    const auto connection =
        QObject::connect(Application, &TApplication::minimized, [&] { ++minimizedSignals; });

    Application->Restore(); // not minimized: nothing
    EXPECT_TRUE(first.isVisible());

    Application->Minimize();
    Application->Minimize();
    EXPECT_EQ(minimizedSignals, 1);
    EXPECT_TRUE(Application->Minimized());
    EXPECT_FALSE(first.isVisible());
    EXPECT_TRUE(first.Visible());

    // A window hidden while minimized stays hidden after the restore.
    second.Hide();
    Application->Restore();
    EXPECT_FALSE(Application->Minimized());
    EXPECT_TRUE(first.isVisible());
    EXPECT_FALSE(second.isVisible());
    QObject::disconnect(connection);
}

} // namespace
