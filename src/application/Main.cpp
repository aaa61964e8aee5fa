#include "application/Main.h"

#include "application/Unit3.h"
#include "downloading/bodystorage.h"
#include "downloading/downloading.h"
#include "downloading/figures.h"
#include "platform/accessibility.h"
#include "platform/application.h"
#include "platform/linkdrop.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>

#include <iterator>

TForm1* Form1 = nullptr;

TForm1::TForm1() {
    setObjectName(QStringLiteral("Form1"));
    SetCaption(QStringLiteral("Quarrow beta by Tillane"));
    SetClientSize(466, 329);
    // Set before the controls exist, so that each inherits it.
    setFont(DesignFont());

    Label1 = Named(
        new TLabel(this, QStringLiteral("Write the address of the file you want to download")),
        "Label1");
    Label1->AutoSizeAt(8, 8);
    Label2 = Named(
        new TLabel(this, QStringLiteral("Then select the path where you want the file locally")),
        "Label2");
    Label2->AutoSizeAt(8, 56);
    Label3 =
        Named(new TLabel(this, QStringLiteral("Finally click OK, and the download will begin")),
              "Label3");
    Label3->AutoSizeAt(169, 302);

    Edit1 = Named(new TEdit(this), "Edit1");
    PlaceControl(Edit1, 8, 24, 449, 21);
    Edit1->AutoSelect = true;

    Button1 = Named(new TButton(this, QStringLiteral("OK")), "Button1");
    PlaceControl(Button1, 384, 296, 75, 25);
    Button1->setDefault(true);

    DirectoryListBox1 = Named(new TDirectoryListBox(this), "DirectoryListBox1");
    PlaceControl(DirectoryListBox1, 8, 96, 449, 193);

    Button2 = Named(new TButton(this, QStringLiteral("About")), "Button2");
    PlaceControl(Button2, 414, 0, 52, 22);
    Button2->setFont(DesignFont(true));

    DriveComboBox1 = Named(new TDriveComboBox(this), "DriveComboBox1");
    PlaceControl(DriveComboBox1, 8, 72, 449, 19);

    Button3 = Named(new TButton(this, QStringLiteral("Close")), "Button3");
    PlaceControl(Button3, 8, 296, 75, 25);

    // What a screen reader names each control by: the instruction line
    // above it; OK is told what pressing it starts.
    NameBy(Edit1, Label1);
    NameBy(DirectoryListBox1, Label2);
    NameBy(DriveComboBox1, Label2);
    DescribeBy(Button1, Label3);

    QWidget* const tabOrder[] = {Edit1,   Button1,        DirectoryListBox1,
                                 Button2, DriveComboBox1, Button3};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    // The first control in tab order takes the focus when the window
    // becomes active; AutoSelect then highlights the pasted address.
    Edit1->setFocus();

    // A link dropped anywhere on the window is the address (linkDragged).
    setAcceptDrops(true);
    installEventFilter(this);
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);

    BindHandler(DriveComboBox1, &TDriveComboBox::Change, [this] { DriveComboBox1Change(); });
    // The list and the drive box know the same volumes, and after every
    // entry the box shows the one that holds the open directory, also when
    // the entry crossed a mount point.
    DirectoryListBox1->SetVolumes(DriveComboBox1->Volumes());
    connect(DirectoryListBox1, &TDirectoryListBox::Entered, this,
            [this] { DriveComboBox1->ShowVolumeOf(DirectoryListBox1->Directory()); });
    BindHandler(Button1, &TButton::clicked, [this] { Button1Click(); });
    BindHandler(Button2, &TButton::clicked, [this] { Button2Click(); });
    BindHandler(Edit1, &TEdit::clicked, [this] { Edit1Click(); });
    OnShow = [this] { FormShow(); };
    OnActivate = [this] {
        pasteClipboard();
        m_pasteDue = false;
    };
    BindHandler(Button3, &TButton::clicked, [this] { Button3Click(); });
}

TForm1::~TForm1() = default;

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const QEvent::Type type = event->type();
    if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) && widget &&
        widget->window() == this)
        return linkDragged(static_cast<QDropEvent*>(event));
    if (type != QEvent::KeyPress)
        return TForm::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // The drive box's open list is a window of its own: there Enter only
    // picks the highlighted row.
    if ((key != Qt::Key_Return && key != Qt::Key_Enter) || !widget || widget->window() != this)
        return TForm::eventFilter(watched, event);
    auto* button = qobject_cast<QPushButton*>(widget);
    (button ? button : Button1)->click();
    return true;
}

// Whatever is dragged over the window, the address box included, is taken
// only when it brings a web link, and then whole: the box's own drop would
// insert the text beside the address already there.
bool TForm1::linkDragged(QDropEvent* event) {
    const std::optional<QString> link = DroppedLinkOf(*event->mimeData());
    if (!link) {
        event->ignore();
        return true;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    if (event->type() == QEvent::Drop)
        dropLink(*link);
    return true;
}

// The link replaces the address box's text as a paste over the whole text
// would (it can be undone), and the box has the focus with the address
// highlighted, as after the first paste: Enter starts the download.
void TForm1::dropLink(const QString& link) {
    activateWindow();
    Edit1->setFocus(Qt::OtherFocusReason);
    Edit1->selectAll();
    Edit1->insert(link);
    Edit1->selectAll();
}

void TForm1::DriveComboBox1Change() {
    DirectoryListBox1->SetDrive(DriveComboBox1->Drive());
}

void TForm1::Button1Click() {
    Form2->Show();
    Hide();
    DownloadStream = std::make_unique<TMemoryStream>();
    const std::string address = Edit1->text().toStdString();
    // The body is received straight into its file in the target directory;
    // a directory where that file cannot be made fails here, before any
    // request is sent.
    AttachBodyStorage(*DownloadStream,
                      TargetPath(DirectoryListBox1->Directory().toStdString(), address),
                      [] { Application->ProcessMessages(); });
    // However the get ends, a body that was not named leaves no hidden file
    // behind while the program goes on.
    const struct Unsaved {
        TMemoryStream& stream;
        ~Unsaved() {
            if (BodyStorage* storage = StorageOf(stream))
                storage->Discard();
        }
    } unsaved{*DownloadStream};
    Form2->IdHTTP1->Get(address, *DownloadStream);
    Form2->Label4->setText(Edit1->text());
    Form2->Label5->SetPath(DirectoryListBox1->Directory());
    Form2->TextTrayIcon1->SetIconVisible(true);
    Form2->Repaint();
}

void TForm1::Button2Click() {
    Form3->Show();
}

void TForm1::Edit1Click() {
    Edit1->selectAll();
}

void TForm1::FormShow() {
    m_pasteDue = true;
    pasteClipboard();
}

// The clipboard's text goes into the address box once, at the first moment
// the platform lets the program read it: here in the show handler where it
// is readable then (X11), otherwise at the window's first activation (a
// Wayland compositor hands the clipboard only to a client that has the
// keyboard focus), and then only if the box has not been edited meanwhile.
// Text only, up to its first line break, inserted at the caret over the
// selection as the box's own paste does; with no text the box stays as it
// is.
void TForm1::pasteClipboard() {
    if (!m_pasteDue)
        return;
    if (Edit1->isModified()) {
        m_pasteDue = false;
        return;
    }
    if (!Edit1->PasteText())
        return;
    m_pasteDue = false;
    // The user finds the address highlighted, and typing replaces it.
    Edit1->selectAll();
}

void TForm1::Button3Click() {
    Application->Terminate();
}
