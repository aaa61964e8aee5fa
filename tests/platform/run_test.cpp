// The message loop and the quit path, run once for real: a process has one
// application object and its terminated flag is never cleared, so this test
// owns its process.

#include "core/exception.h"
#include "platform/application.h"
#include "platform/form.h"
#include "support/failure_box_recorder.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;

class RecordingForm : public TForm {
  public:
    explicit RecordingForm(std::string name) : m_name(std::move(name)) {}
    ~RecordingForm() override { g_events.push_back("destroy " + m_name); }

  private:
    std::string m_name;
};

class MainForm : public RecordingForm {
  public:
    MainForm() : RecordingForm("main") {}
};
class OtherForm : public RecordingForm {
  public:
    OtherForm() : RecordingForm("other") {}
};

TEST(MessageLoop, AQuitTakenInNestedProcessingEndsTheLoopOnlyAfterTheOutermostHandler) {
    // The quit request stays taken for the rest of the process: a repeat in
    // the same process (--gtest_repeat) has nothing left to check.
    if (Application->Terminated())
        GTEST_SKIP() << "runs once per process: the application's terminated flag is never cleared";
    Application->SetTitle(QStringLiteral("Quarrow"));
    FailureBoxRecorder failures;

    MainForm* main = nullptr;
    OtherForm* other = nullptr;
    Application->CreateForm(main);
    Application->CreateForm(other);
    QPointer<TForm> mainAlive(main), otherAlive(other);
    ASSERT_EQ(Application->MainForm(), main);

    bool terminatedInside = false;
    bool handlerFinished = false;
    QTimer::singleShot(0, [&] {
        Application->Dispatch([&] {
            // Closing a window other than the main one only hides it.
            other->Show();
            other->close();
            g_events.push_back(other->Visible() ? "other visible" : "other hidden");

            // The main window's close box asks for termination; asking
            // again changes nothing, and the handler runs on to its end.
            main->close();
            Application->Terminate();
            // A failure of a handler nested in the processing below is
            // shown even though the terminated flag is set by then.
            QTimer::singleShot(0, [] {
                Application->Dispatch([] { throw Exception("Connection Closed Gracefully."); });
            });
            for (int i = 0; i < 3; ++i)
                Application->ProcessMessages();
            terminatedInside = Application->Terminated();
            g_events.push_back("handler ends");
            handlerFinished = true;
        });
    });

    Application->Run();

    EXPECT_TRUE(terminatedInside);
    EXPECT_TRUE(handlerFinished);
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(failures.texts, std::vector<QString>{"Connection Closed Gracefully."});
    // Shutdown destroys the windows, the last created first.
    EXPECT_EQ(g_events, (std::vector<std::string>{"other hidden", "handler ends", "destroy other",
                                                  "destroy main"}));
    EXPECT_TRUE(mainAlive.isNull());
    EXPECT_TRUE(otherAlive.isNull());
}

} // namespace
