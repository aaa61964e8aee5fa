// A broken connection in the progress window: the window says so while it
// waits, and a close in the wait ends the download at once, keeping the file
// that was there.

#include "support/file_bytes.h"
#include "support/program_windows.h"
#include "support/script_server.h"
#include "support/wire_support.h"

#include <QElapsedTimer>
#include <QMetaObject>

namespace {

using namespace script;

class Retry : public ProgressWindowTest {
  protected:
    void SetUp() override {
        ProgressWindowTest::SetUp();
        RewindProgressWindow();
    }
};

TEST_F(Retry, CloseWhileWaitingEndsTheDownloadAtOnce) {
    const std::string target = directory() / "file.bin";
    WriteFileBytes(target, "the user's own file");
    const std::string body = patternBytes(100000);
    ScriptServer server(
        {{request(), send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nETag: \"v1\"\r\n\r\n"),
          pause(100), send(body.substr(0, 70000))}});
    // Were the close not to end the wait, it would last minutes.
    Form2->IdHTTP1->Tuning.retryUnitMs = 60000;
    QString lineInTheWait;
    const auto windowsOwn = Form2->IdHTTP1->OnRetry;
    Form2->IdHTTP1->OnRetry = [&](TIdHTTP* sender, int seconds) {
        windowsOwn(sender, seconds);
        lineInTheWait = Form2->Label3->text();
        QMetaObject::invokeMethod(
            Form2, [] { Form2->close(); }, Qt::QueuedConnection);
    };
    Form1->Edit1->setText(QString::fromStdString("http://" + server.hostValue() + "/file.bin"));
    QElapsedTimer clock;
    clock.start();
    Application->Dispatch([] { Form1->Button1Click(); });
    const qint64 elapsed = clock.elapsed();
    Form2->IdHTTP1->OnRetry = windowsOwn;

    EXPECT_LT(elapsed, 30000) << "the wait ran on";
    EXPECT_EQ(server.finish().size(), 1u) << "nothing asked for again";
    EXPECT_EQ(lineInTheWait, "Connection lost. Trying again in 1 s...");
    EXPECT_EQ(Form2->Caption(), "[70%] 68kB of 97kB") << "the caption keeps what arrived";
    EXPECT_TRUE(m_failures.texts.empty());
    EXPECT_EQ(ReadFileBytes(target), "the user's own file");
    EXPECT_EQ(directory().entries(), std::set<std::string>{"file.bin"});
    Application->ProcessMessages();
    EXPECT_TRUE(Application->Terminated());
}

} // namespace
