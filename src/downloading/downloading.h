#pragma once

#include "downloading/desktopnotice.h"
#include "downloading/workpacer.h"
#include "platform/animate.h"
#include "platform/controls.h"
#include "platform/form.h"
#include "platform/launcherentry.h"
#include "platform/notifier.h"
#include "platform/progressbar.h"
#include "platform/trayicon.h"
#include "transfer/idhttp.h"

#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>

// The progress window: the transfer's progress, the save at its end, the
// finished panel, Cancel, Minimize and the tray icon. It keeps no data of its
// own beyond its controls: the address, the target directory and the body
// are read from the address window at every use.
class TForm2 : public TForm {
    Q_OBJECT

  public:
    TForm2();
    ~TForm2() override;

    TLabel* Label1;
    TLabel* Label2;
    TLabel* Label4;
    TLabel* Label5;
    TButton* Button1;
    std::unique_ptr<TIdHTTP> IdHTTP1;
    std::unique_ptr<TIdAntiFreeze> IdAntiFreeze1;
    TAnimate* Animate1;
    TProgressBar* ProgressBar1;
    TGroupBox* GroupBox1;
    TButton* Button2;
    TButton* Button3;
    TButton* Button4;
    TButton* Button5;
    TTextTrayIcon* TextTrayIcon1;
    TButton* Button6;
    TLabel* Label3;
    TLabel* Label6;

    void IdHTTP1WorkBegin(TIdHTTP* sender, TWorkMode mode, int64_t workCountMax);
    void IdHTTP1Work(TIdHTTP* sender, TWorkMode mode, int64_t workCount);
    void IdHTTP1WorkEnd(TIdHTTP* sender, TWorkMode mode);
    void Button1Click();
    void FormClose(TCloseAction& action);
    void FormCloseQuery(bool& canClose);
    void Button4Click();
    void Button2Click();
    void Button5Click();
    void Button3Click();
    void Button6Click();
    void TextTrayIcon1Click();
    // The "Downloading..." line while a broken connection waits: the
    // seconds until the next attempt, or -1 when the bytes flow again.
    void ShowRetry(int seconds);

    // Whether the body of the work period that just ended arrived whole: the
    // client's own answer. Test seam: a test that raises the transfer events
    // itself, without a get, tells the window here what the client would.
    std::function<bool()> BodyArrivedWhole;
    // The clock the work events are paced by. Test seam: a test steps it.
    std::function<WorkPacer::Clock::time_point()> WorkClock = [] {
        return WorkPacer::Clock::now();
    };

    static constexpr int kClientWidth = 386;
    static constexpr int kClientHeight = 193;
    // The finished panel comes into view when the window grows by this much.
    static constexpr int kPanelReveal = 58;

  private:
    void endRetrying();
    // What a work event shows: the bar, the caption, the two lines and the
    // tray icon, for the count given.
    void showWork(int64_t workCount);
    // Shows the newest work event that the pacer held, if any.
    void showHeldWork();
    // The download ended, finished or failed: the taskbar's bar goes, and
    // a notification tells of it if nobody saw it.
    void tellEnding(const EndingNotice& notice, bool finished);

    bool m_cancelled = false;
    WorkPacer m_pacer;
    // The newest work event's count, shown or held.
    int64_t m_workCount = 0;
    // Shows a held work event when its frame is due.
    QTimer m_heldWork;
    TLauncherEntry m_launcherEntry;
    TDesktopNotifier* m_notifier;
    bool m_ended = false;
};

extern TForm2* Form2;
