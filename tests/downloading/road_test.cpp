// The road of one download inside the process: the address window's OK
// action, the real HTTP client against a scripted loopback server, the
// progress window's handlers and the save.

#include "support/file_bytes.h"
#include "support/program_windows.h"
#include "support/script_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace script;

// The letters step by 7 through the alphabet (a, h, o, v, c, ...) and repeat after 26 bytes. A
// block put 50000 bytes out of place would not match, since 50000 leaves 2 over when divided by
// 26.
std::string bodyOf(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>('a' + (i * 7) % 26);
    return body;
}

// The length is passed apart from any body, so a case can declare more bytes than it sends.
std::string okHead(std::size_t length) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
}

// Nothing is put between host and path, so the path has to begin with a slash.
QString addressOf(const ScriptServer& server, const std::string& path) {
    return QString::fromStdString("http://" + server.hostValue() + path);
}

// Each case presses OK on a progress window that has not finished yet.
class Road : public ProgramWindowsTest {
  protected:
    void SetUp() override {
        ProgramWindowsTest::SetUp();
        RewindProgressWindow();
    }
};

// One OK at a time: the broken download first, while the window has not
// finished, then a whole one.
TEST_F(Road, ABrokenBodyKeepsTheOldFileThenAWholeOneIsSavedAndFinishes) {
    const std::string target = directory() / "file.bin";
    WriteFileBytes(target, "the user's own file");
    const std::string body = bodyOf(100000);

    {
        // The head declares 100000 bytes but only 50000 follow before the close, so the client can
        // tell that the body is short.
        ScriptServer server(
            {{request(), send(okHead(body.size()) + body.substr(0, 50000)), close()}});
        Form1->Edit1->setText(addressOf(server, "/dir/file.bin"));
        Application->Dispatch([] { Form1->Button1Click(); });
        server.finish();
    }
    // An assertion that ends the test, because back() on an empty list below would be undefined.
    ASSERT_EQ(m_failures.texts.size(), 1u);
    EXPECT_EQ(m_failures.texts.back(),
              QStringLiteral("Connection Closed Gracefully.\r\n"
                             "Gave up after 5 attempts to continue the download."));
    EXPECT_EQ(ReadFileBytes(target), "the user's own file");
    EXPECT_EQ(directory().entries(), std::set<std::string>{"file.bin"});
    // 193 is the height of the unfinished window; the whole download further down brings it to 251
    // and disables Button1.
    EXPECT_EQ(Form2->height(), 193) << "a broken body does not finish the window";
    EXPECT_TRUE(Form2->Button1->isEnabled());

    {
        // The pause lets the head arrive on its own, ahead of the first body bytes.
        ScriptServer server({{request(), send(okHead(body.size())), pause(50), send(body)}});
        const QString address = addressOf(server, "/dir/file.bin");
        Form1->Edit1->setText(address);
        Application->Dispatch([] { Form1->Button1Click(); });
        server.finish();
        // The list still holds the text from the broken download, so a size of 1 means that this
        // one added none.
        EXPECT_EQ(m_failures.texts.size(), 1u) << m_failures.texts.back().toStdString();
        EXPECT_EQ(Form2->Label4->text(), address);
    }
    EXPECT_EQ(ReadFileBytes(target), body);
    EXPECT_EQ(directory().entries(), std::set<std::string>{"file.bin"});
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_TRUE(Form2->isVisible());
    // Kilobytes are cut, not rounded: 100000 / 1024 is 97.66 and shows as 97.
    EXPECT_EQ(Form2->Caption(), QStringLiteral("[100%] 97kB of 97kB"));
    EXPECT_EQ(Form2->height(), 251);
    EXPECT_FALSE(Form2->Button1->isEnabled());
    // After the get the "To:" line holds the directory alone.
    EXPECT_EQ(Form2->Label5->text(), QString::fromStdString(directory().path()));
    EXPECT_TRUE(Form2->TextTrayIcon1->IconVisible());
    EXPECT_EQ(Form2->TextTrayIcon1->Text(), QStringLiteral("100%"));
}

// Each piece is preceded by its size in hexadecimal, and a chunk of size zero ends the body. With
// 70000 bytes and a piece of 5000 that makes 14 chunks, each headed "1388". The last piece may be
// shorter, and an empty body gives the end chunk alone. A piece of 0 would never advance the loop.
std::string chunked(const std::string& body, std::size_t piece) {
    std::string framed;
    for (std::size_t at = 0; at < body.size(); at += piece) {
        const std::string part = body.substr(at, piece);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        framed += size + part + "\r\n";
    }
    return framed + "0\r\n\r\n";
}

// A body of unknown length left the bar's busy indicator running after the
// end, and an empty one left the first caption and the tray's "99%".
TEST_F(Road, TheFinishedWindowShowsTheFinalFiguresWhateverTheFraming) {
    const std::string body = bodyOf(70000);
    const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // `size` is how many bytes of the shared body the saved file must hold, so 0 expects an empty
    // file. 70000 / 1024 is 68.36, hence 68kB in the captions.
    const struct {
        const char* name;
        ConnectionScript steps;
        std::size_t size;
        const char* caption;
    } cases[] = {
        {"chunked",
         {request(), send(chunkedHead + chunked(body, 5000)), close()},
         body.size(),
         "[100%] 68kB of 68kB"},
        {"until the server closes",
         {request(), send("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body), close()},
         body.size(),
         "[100%] 68kB of 68kB"},
        {"empty and chunked",
         {request(), send(chunkedHead + "0\r\n\r\n"), close()},
         0,
         "[100%] 0kB of 0kB"},
        {"declared length",
         {request(), send(okHead(body.size()) + body)},
         body.size(),
         "[100%] 68kB of 68kB"},
    };
    // The window is rewound in SetUp only, so each later case starts from what the one before
    // left. They also share one target name: the empty body has to replace the 70000 bytes saved
    // before it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t failures = m_failures.texts.size();
        {
            ScriptServer server({c.steps});
            Form1->Edit1->setText(addressOf(server, "/final.bin"));
            Application->Dispatch([] { Form1->Button1Click(); });
            server.finish();
        }
        // The message is evaluated only when the assertion fails, that is when a text was added,
        // so back() is not called on an empty list.
        ASSERT_EQ(m_failures.texts.size(), failures) << m_failures.texts.back().toStdString();
        EXPECT_EQ(ReadFileBytes(directory() / "final.bin"), body.substr(0, c.size));
        EXPECT_EQ(Form2->Caption(), QString::fromUtf8(c.caption));
        EXPECT_EQ(Form2->TextTrayIcon1->Text(), QStringLiteral("100%"));
        const TProgressBar* bar = Form2->ProgressBar1;
        // Qt draws a progress bar as busy when its minimum and maximum are both 0, so even the
        // empty body must leave a real range here.
        EXPECT_GT(bar->maximum(), bar->minimum()) << "no busy indicator";
        EXPECT_EQ(bar->value(), bar->maximum()) << "a full bar";
        EXPECT_FALSE(Form2->Animate1->Active());
    }
}

} // namespace
