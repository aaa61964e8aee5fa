#include "downloading/downloading.h"

#include "core/exception.h"
#include "downloading/bodystorage.h"
#include "downloading/figures.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/shell.h"

TForm2* Form2 = nullptr;

namespace {

// A fixed-size line: the text is cut at the right edge, never wrapped and
// never shortened with an ellipsis.
void placeLine(TLabel* label, int left, int top) {
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeControl(label, left, top, 329, 13);
}

} // namespace

// The file name follows the address as the user typed it, never the address
// a redirect led to.
std::string TForm2::savePath() const {
    return targetPath(AddressWindow.directory(), AddressWindow.address());
}

TForm2::TForm2() {
    // A dialog frame with no buttons in its title bar: no close box, no
    // minimize, no maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(designFont());
    setBackgroundRole(QPalette::Button);
    SetCaption(QStringLiteral("Initializing download... Please wait..."));
    SetClientSize(kClientWidth, kClientHeight);

    Label1 = named(new TLabel(this, QStringLiteral("From:")), "Label1");
    Label1->AutoSizeAt(8, 120);
    Label2 = named(new TLabel(this, QStringLiteral("To:")), "Label2");
    Label2->AutoSizeAt(8, 136);
    Label4 = named(new TLabel(this, QString()), "Label4");
    placeLine(Label4, 48, 120);
    Label5 = named(new TLabel(this, QString()), "Label5");
    placeLine(Label5, 48, 136);
    Button1 = named(new TButton(this, QStringLiteral("Cancel")), "Button1");
    placeControl(Button1, 312, 160, 67, 25);

    IdHTTP1 = std::make_unique<TIdHTTP>();
    IdAntiFreeze1 = std::make_unique<TIdAntiFreeze>();
    IdAntiFreeze1->ProcessMessages = [] { Application->ProcessMessages(); };
    IdHTTP1->AntiFreeze = IdAntiFreeze1.get();
    // Straight to the handlers, not through the application's dispatch: a
    // failed save must leave the get and the OK action, so that the failure
    // box reports it once and nothing after the get runs.
    IdHTTP1->OnWorkBegin = [this](TIdHTTP* sender, TWorkMode mode, int64_t max) {
        IdHTTP1WorkBegin(sender, mode, max);
    };
    IdHTTP1->OnWork = [this](TIdHTTP* sender, TWorkMode mode, int64_t count) {
        IdHTTP1Work(sender, mode, count);
    };
    IdHTTP1->OnWorkEnd = [this](TIdHTTP* sender, TWorkMode mode) { IdHTTP1WorkEnd(sender, mode); };
    IdHTTP1->OnRetry = [this](TIdHTTP*, int seconds) { ShowRetry(seconds); };
    IdHTTP1->OnRetryEnd = [this](TIdHTTP*) { ShowRetry(-1); };
    BodyArrivedWhole = [this] { return IdHTTP1->BodyComplete(); };
    m_heldWork.setSingleShot(true);
    connect(&m_heldWork, &QTimer::timeout, this,
            [this] { Application->Dispatch([this] { showHeldWork(); }); });

    Animate1 = named(new TAnimate(this), "Animate1");
    Animate1->move(57, 8);
    ProgressBar1 = named(new TProgressBar(this), "ProgressBar1");
    placeControl(ProgressBar1, 8, 91, 369, 18);

    // The finished panel lies just below the client area, its top edge on
    // the last pixel row, until the end handler grows the window.
    GroupBox1 = named(new TGroupBox(this, QStringLiteral("Download has finished")), "GroupBox1");
    placeControl(GroupBox1, 8, 192, 369, 49);
    GroupBox1->setEnabled(false);
    Button2 = named(new TButton(GroupBox1, QStringLiteral("Open file")), "Button2");
    placeControl(Button2, 224, 16, 89, 25);
    Button3 = named(new TButton(GroupBox1, QStringLiteral("Open directory")), "Button3");
    placeControl(Button3, 128, 16, 89, 25);
    Button4 = named(new TButton(GroupBox1, QStringLiteral("Download another file")), "Button4");
    placeControl(Button4, 8, 16, 113, 25);
    Button5 = named(new TButton(GroupBox1, QStringLiteral("Close")), "Button5");
    placeControl(Button5, 320, 16, 41, 25);

    TextTrayIcon1 = named(new TTextTrayIcon(this), "TextTrayIcon1");
    TextTrayIcon1->SetText(QStringLiteral("99%"));
    TextTrayIcon1->SetMinimizeToTray(true);

    Button6 = named(new TButton(this, QStringLiteral("Minimize")), "Button6");
    placeControl(Button6, 8, 160, 67, 25);
    Label3 = named(new TLabel(this, QString::fromStdString(kDownloadingText)), "Label3");
    Label3->AutoSizeAt(8, 72);
    Label6 = named(new TLabel(this, QStringLiteral("Quarrow")), "Label6");
    Label6->AutoSizeAt(314, 72);
    Label6->setEnabled(false);

    // Cancel, then the panel in its own order (not left to right), then
    // Minimize; Cancel has the focus when the window becomes active.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    setTabOrder(Button5, Button6);
    Button1->setFocus();

    // What a screen reader reads: the lines name what follows them, the
    // caption's figures describe the bar and are the tray icon's hint; the
    // animation is decoration.
    nameBy(ProgressBar1, Label3);
    describeBy(ProgressBar1, this);
    nameBy(Label4, Label1);
    nameBy(Label5, Label2);
    hintBy(TextTrayIcon1, this);

    bindHandler(Button1, &TButton::clicked, [this] { Button1Click(); });
    bindHandler(Button2, &TButton::clicked, [this] { Button2Click(); });
    bindHandler(Button3, &TButton::clicked, [this] { Button3Click(); });
    bindHandler(Button4, &TButton::clicked, [this] { Button4Click(); });
    bindHandler(Button5, &TButton::clicked, [this] { Button5Click(); });
    bindHandler(Button6, &TButton::clicked, [this] { Button6Click(); });
    bindHandler(TextTrayIcon1, &TTextTrayIcon::clicked, [this] { TextTrayIcon1Click(); });
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
    OnClose = [this](TCloseAction& action) { FormClose(action); };

    // OK shows the window for a download; a failure that ends it is told
    // as its end is.
    OnShow = [this] { m_ended = false; };
    m_notifier = new TDesktopNotifier(this);
    connect(Application, &TApplication::failureShown, this, [this](const QString& text) {
        tellEnding(failedNotice(text.toStdString(), FileNameFromAddress(AddressWindow.address())),
                   false);
    });
}

TForm2::~TForm2() {
    IdHTTP1->AntiFreeze = nullptr;
}

void TForm2::IdHTTP1WorkBegin(TIdHTTP*, TWorkMode, int64_t workCountMax) {
    m_pacer.Restart();
    m_heldWork.stop();
    ProgressBar1->SetMax(workCountMax);
}

// The screen is told of a work event once a display frame at most: the first
// of the work period at once, then the newest one each frame (held ones by
// the timer, which messages run), and the last one before the end event in
// any case. Messages are processed here whenever something was shown, so that
// it is drawn at once; a held event changes nothing on the screen, and the
// client processed the messages just before it stored the block.
void TForm2::IdHTTP1Work(TIdHTTP*, TWorkMode, int64_t workCount) {
    m_workCount = workCount;
    const PaceRule::Clock::time_point now = WorkClock();
    if (!m_pacer.Arrived(now)) {
        if (!m_heldWork.isActive())
            m_heldWork.start(std::chrono::ceil<std::chrono::milliseconds>(m_pacer.HeldDueIn(now)));
        return;
    }
    showWork(workCount);
    Application->ProcessMessages();
}

void TForm2::showHeldWork() {
    if (!m_pacer.Held())
        return;
    m_pacer.ShownHeld(WorkClock());
    showWork(m_workCount);
}

void TForm2::showWork(int64_t workCount) {
    ProgressBar1->SetPosition(workCount);
    // The figures come back from the bar, which keeps them within its range;
    // the count itself only stands in while the total is unknown.
    const int64_t position = ProgressBar1->Position();
    const int64_t maximum = ProgressBar1->Max();
    SetCaption(QString::fromStdString(progressCaption(position, maximum, workCount)));
    Label4->SetText(QString::fromStdString(AddressWindow.address()));
    Label5->SetPath(QByteArray::fromStdString(savePath()));
    TextTrayIcon1->SetIconVisible(true);
    TextTrayIcon1->SetText(QString::fromStdString(trayText(position, maximum, workCount)));
    if (const std::optional<double> fraction = taskbarProgress(position, maximum))
        m_launcherEntry.SetProgress(*fraction);
}

void TForm2::IdHTTP1WorkEnd(TIdHTTP*, TWorkMode) {
    // The screen ends on the last count, whatever follows; the taskbar's
    // bar goes.
    m_heldWork.stop();
    showHeldWork();
    m_launcherEntry.HideProgress();
    // A body cut short (Cancel, or a connection that closed inside it) is
    // not the file: it is never saved and the window does not finish.
    TMemoryStream* stream = AddressWindow.downloadStream();
    if (m_cancelled || !BodyArrivedWhole()) {
        if (BodyStorage* storage = stream ? storageOf(*stream) : nullptr)
            storage->Discard();
        return;
    }
    // The save processes messages while the disk works: a Cancel then still
    // keeps the file that is there.
    if (!saveDownload(
            stream, savePath(), [] { Application->ProcessMessages(); },
            [this] { return m_cancelled; }))
        return;
    Application->BringToFront();
    Button1->setEnabled(false);
    // The top edge stays; the panel comes into view with a margin below.
    SetClientSize(kClientWidth, kClientHeight + kPanelReveal);
    GroupBox1->setEnabled(true);
    Animate1->SetActive(false);
    // The final figures: whatever the length was announced as (or not at
    // all), the whole body is here. A bar of unknown length stops its busy
    // indicator, and an empty body leaves no first caption behind.
    const int64_t received = stream ? stream->Size() : 0;
    ProgressBar1->SetMax(received > 0 ? received : 1);
    ProgressBar1->SetPosition(ProgressBar1->Max());
    SetCaption(QString::fromStdString(finishedCaption(received)));
    TextTrayIcon1->SetText(QString::fromStdString(finishedTrayText()));
    announce(this, GroupBox1->title());
    tellEnding(finishedNotice(FileNameFromAddress(AddressWindow.address())), true);
}

// Nobody sees the window end while the program sits in the notification
// area or the taskbar: the desktop tells of it once, and the finished
// panel's Open file and Open directory are offered where the desktop's
// notifications have buttons.
void TForm2::tellEnding(const EndingNotice& notice, bool finished) {
    m_launcherEntry.HideProgress();
    const EndingSight sight{Visible(), Application->Minimized(), m_ended};
    // A failure before OK ends no download.
    m_ended = m_ended || sight.shown;
    if (!notifiesEnding(sight))
        return;
    std::vector<TDesktopNotifier::Action> actions;
    if (finished)
        actions = {{QStringLiteral("open-file"), Button2->text()},
                   {QStringLiteral("open-directory"), Button3->text()}};
    m_notifier->Notify(QString::fromStdString(notice.summary), QString::fromStdString(notice.body),
                       std::move(actions), [this](const QString& key) {
                           Application->Dispatch([this, key] {
                               if (key == QLatin1String("open-file"))
                                   Button2Click();
                               else
                                   Button3Click();
                           });
                       });
}

// While a broken connection waits to be tried again, the "Downloading..."
// line says so and counts down; caption and bar keep what has arrived. The
// line is back when the bytes flow again.
void TForm2::ShowRetry(int seconds) {
    // What arrived before the break is on the screen while the wait lasts.
    if (seconds >= 0)
        showHeldWork();
    const bool lossIsNews = seconds >= 0 && Label3->text().toStdString() == kDownloadingText;
    Label3->setText(QString::fromStdString(seconds < 0 ? kDownloadingText : retryText(seconds)));
    Label3->AutoSizeAt(8, 72);
    // A screen reader hears of the loss once, when the line first says so,
    // not at every second of the count.
    if (lossIsNews)
        announce(this, Label3->text());
}

// A close while the download waits to be tried again ends it at once, as
// Cancel does: there is nothing to finish first.
void TForm2::endRetrying() {
    if (!IdHTTP1->Retrying())
        return;
    m_cancelled = true;
    IdHTTP1->Disconnect();
}

void TForm2::Button1Click() {
    m_cancelled = true;
    IdHTTP1->Disconnect();
    Application->Terminate();
}

void TForm2::FormClose(TCloseAction&) {
    endRetrying();
    Application->Terminate();
}

void TForm2::FormCloseQuery(bool&) {
    endRetrying();
    Application->Terminate();
}

void TForm2::Button4Click() {
    // The new instance inherits the current directory, which is the one
    // last entered in the address window's directory list.
    shellStart(Application->ExeName());
    Application->Terminate();
}

void TForm2::Button2Click() {
    shellOpen(QByteArray::fromStdString(savePath()));
}

void TForm2::Button5Click() {
    Application->Terminate();
}

void TForm2::Button3Click() {
    // Whatever the "To:" line shows now: the downloaded file until the get
    // has returned, the directory after it.
    shellOpen(Label5->Path());
}

void TForm2::Button6Click() {
    Application->Minimize();
}

void TForm2::TextTrayIcon1Click() {
    Application->Restore();
}
