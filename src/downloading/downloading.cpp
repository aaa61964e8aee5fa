#include "downloading/downloading.h"

#include "application/Main.h"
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
    PlaceControl(label, left, top, 329, 13);
}

// What this window reads of the address window, all in one place: the
// address as typed, the directory, and the stream the body goes into.
// Read afresh every time: the file name follows the address as the user
// typed it, never the address a redirect led to.
std::string address() {
    return Form1->Edit1->text().toStdString();
}

std::string targetPath() {
    return TargetPath(Form1->DirectoryListBox1->Directory().toStdString(), address());
}

TMemoryStream* downloadStream() {
    return Form1->DownloadStream.get();
}

} // namespace

TForm2::TForm2() {
    // A dialog frame with no buttons in its title bar: no close box, no
    // minimize, no maximize.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(DesignFont());
    setBackgroundRole(QPalette::Button);
    SetCaption(QStringLiteral("Initializing download... Please wait..."));
    SetClientSize(kClientWidth, kClientHeight);

    Label1 = Named(new TLabel(this, QStringLiteral("From:")), "Label1");
    Label1->AutoSizeAt(8, 120);
    Label2 = Named(new TLabel(this, QStringLiteral("To:")), "Label2");
    Label2->AutoSizeAt(8, 136);
    Label4 = Named(new TLabel(this, QString()), "Label4");
    placeLine(Label4, 48, 120);
    Label5 = Named(new TLabel(this, QString()), "Label5");
    placeLine(Label5, 48, 136);
    Button1 = Named(new TButton(this, QStringLiteral("Cancel")), "Button1");
    PlaceControl(Button1, 312, 160, 67, 25);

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

    Animate1 = Named(new TAnimate(this), "Animate1");
    Animate1->move(57, 8);
    ProgressBar1 = Named(new TProgressBar(this), "ProgressBar1");
    PlaceControl(ProgressBar1, 8, 91, 369, 18);

    // The finished panel lies just below the client area, its top edge on
    // the last pixel row, until the end handler grows the window.
    GroupBox1 = Named(new TGroupBox(this, QStringLiteral("Download has finished")), "GroupBox1");
    PlaceControl(GroupBox1, 8, 192, 369, 49);
    GroupBox1->setEnabled(false);
    Button2 = Named(new TButton(GroupBox1, QStringLiteral("Open file")), "Button2");
    PlaceControl(Button2, 224, 16, 89, 25);
    Button3 = Named(new TButton(GroupBox1, QStringLiteral("Open directory")), "Button3");
    PlaceControl(Button3, 128, 16, 89, 25);
    Button4 = Named(new TButton(GroupBox1, QStringLiteral("Download another file")), "Button4");
    PlaceControl(Button4, 8, 16, 113, 25);
    Button5 = Named(new TButton(GroupBox1, QStringLiteral("Close")), "Button5");
    PlaceControl(Button5, 320, 16, 41, 25);

    TextTrayIcon1 = Named(new TTextTrayIcon(this), "TextTrayIcon1");
    TextTrayIcon1->SetText(QStringLiteral("99%"));
    TextTrayIcon1->SetMinimizeToTray(true);

    Button6 = Named(new TButton(this, QStringLiteral("Minimize")), "Button6");
    PlaceControl(Button6, 8, 160, 67, 25);
    Label3 = Named(new TLabel(this, QString::fromStdString(kDownloadingText)), "Label3");
    Label3->AutoSizeAt(8, 72);
    Label6 = Named(new TLabel(this, QStringLiteral("Quarrow")), "Label6");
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
    NameBy(ProgressBar1, Label3);
    DescribeBy(ProgressBar1, this);
    NameBy(Label4, Label1);
    NameBy(Label5, Label2);
    HintBy(TextTrayIcon1, this);

    BindHandler(Button1, &TButton::clicked, [this] { Button1Click(); });
    BindHandler(Button2, &TButton::clicked, [this] { Button2Click(); });
    BindHandler(Button3, &TButton::clicked, [this] { Button3Click(); });
    BindHandler(Button4, &TButton::clicked, [this] { Button4Click(); });
    BindHandler(Button5, &TButton::clicked, [this] { Button5Click(); });
    BindHandler(Button6, &TButton::clicked, [this] { Button6Click(); });
    BindHandler(TextTrayIcon1, &TTextTrayIcon::clicked, [this] { TextTrayIcon1Click(); });
    OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
    OnClose = [this](TCloseAction& action) { FormClose(action); };

    // OK shows the window for a download; a failure that ends it is told
    // as its end is.
    OnShow = [this] { m_ended = false; };
    m_notifier = new TDesktopNotifier(this);
    connect(Application, &TApplication::failureShown, this, [this](const QString& text) {
        tellEnding(FailedNotice(text.toStdString(), FileNameFromAddress(address())), false);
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
    const WorkPacer::Clock::time_point now = WorkClock();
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
    SetCaption(QString::fromStdString(ProgressCaption(position, maximum, workCount)));
    Label4->SetText(QString::fromStdString(address()));
    Label5->SetPath(QByteArray::fromStdString(targetPath()));
    TextTrayIcon1->SetIconVisible(true);
    TextTrayIcon1->SetText(QString::fromStdString(TrayText(position, maximum, workCount)));
    if (const std::optional<double> fraction = TaskbarProgress(position, maximum))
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
    TMemoryStream* stream = downloadStream();
    if (m_cancelled || !BodyArrivedWhole()) {
        if (BodyStorage* storage = stream ? StorageOf(*stream) : nullptr)
            storage->Discard();
        return;
    }
    // The save processes messages while the disk works: a Cancel then still
    // keeps the file that is there.
    if (!SaveDownload(
            stream, targetPath(), [] { Application->ProcessMessages(); },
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
    SetCaption(QString::fromStdString(FinishedCaption(received)));
    TextTrayIcon1->SetText(QString::fromStdString(FinishedTrayText()));
    Announce(this, GroupBox1->title());
    tellEnding(FinishedNotice(FileNameFromAddress(address())), true);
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
    if (!NotifiesEnding(sight))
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
    Label3->setText(QString::fromStdString(seconds < 0 ? kDownloadingText : RetryText(seconds)));
    Label3->AutoSizeAt(8, 72);
    // A screen reader hears of the loss once, when the line first says so,
    // not at every second of the count.
    if (lossIsNews)
        Announce(this, Label3->text());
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
    ShellStart(Application->ExeName());
    Application->Terminate();
}

void TForm2::Button2Click() {
    ShellOpen(QByteArray::fromStdString(targetPath()));
}

void TForm2::Button5Click() {
    Application->Terminate();
}

void TForm2::Button3Click() {
    // Whatever the "To:" line shows now: the downloaded file until the get
    // has returned, the directory after it.
    ShellOpen(Label5->Path());
}

void TForm2::Button6Click() {
    Application->Minimize();
}

void TForm2::TextTrayIcon1Click() {
    Application->Restore();
}
