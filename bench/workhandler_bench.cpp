// The cost of the user-interface work done once per received block: one
// processing of pending messages; one run of the progress window's work
// handler as blocks come from a fast server (most events held by the pacer,
// one a display frame shown); and one run that shows every event (caption,
// both lines, bar, tray picture, messages), its clock stepped a frame each.
//   workhandler_bench [EVENTS]

#include "application/Main.h"
#include "application/startup.h"
#include "downloading/downloading.h"
#include "platform/application.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int events = argc > 1 ? std::atoi(argv[1]) : 16384;
    TApplication application(argc, argv);
    startUp(application);
    Form2->Show();
    Form1->DownloadStream = std::make_unique<TMemoryStream>();

    using Clock = std::chrono::steady_clock;
    const auto perEvent = [events](Clock::duration spent) {
        return std::chrono::duration<double, std::micro>(spent).count() / events;
    };
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < events; ++i)
        application.ProcessMessages();
    const Clock::time_point pumped = Clock::now();
    // A 512 MiB body in blocks of 32 KiB.
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 512 * 1024 * 1024);
    for (int i = 1; i <= events; ++i)
        Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, i * 32768);
    const Clock::time_point worked = Clock::now();
    PaceRule::Clock::time_point stepped = PaceRule::Clock::now();
    Form2->WorkClock = [&stepped] { return stepped += PaceRule::kFrame; };
    Form2->IdHTTP1WorkBegin(Form2->IdHTTP1.get(), wmRead, 512 * 1024 * 1024);
    for (int i = 1; i <= events; ++i)
        Form2->IdHTTP1Work(Form2->IdHTTP1.get(), wmRead, i * 32768);
    const Clock::time_point shown = Clock::now();

    std::printf("%d events: processing messages %.1f us each; work handler, paced %.1f us each, "
                "every event shown %.1f us each\n",
                events, perEvent(pumped - start), perEvent(worked - pumped),
                perEvent(shown - worked));
    return 0;
}
