#include "platform/form.h"

#include "platform/application.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

TForm::TForm() {
    // A fixed dialog frame: the window manager offers no resizing and no
    // maximize box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

TForm::~TForm() {
    if (Application)
        Application->unregisterForm(this);
}

bool TForm::SetCaption(const QString& caption) {
    if (caption == windowTitle())
        return false;
    setWindowTitle(caption);
    return true;
}

void TForm::SetClientSize(int width, int height) {
    setFixedSize(width, height);
}

void TForm::Show() {
    if (m_visible) {
        if (!Application->Minimized())
            bringForward();
        return;
    }
    m_visible = true;
    if (OnShow)
        Application->Dispatch(OnShow);
    // A Wayland compositor places the windows itself.
    if (!m_placed && TApplication::WindowsPlaceable()) {
        // Centred on the screen at the first showing; later showings keep
        // the place the window had when it was hidden.
        // The client area is centred: the frame is not known before the
        // window manager has taken the window.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect client = geometry();
            client.moveCenter(screen->availableGeometry().center());
            setGeometry(client);
        }
        m_placed = true;
    }
    // While the application is minimized the window only gets its flag; it
    // comes on the screen when the application is restored.
    if (!Application->Minimized())
        showOnScreen();
}

void TForm::showOnScreen() {
    // Brought back from a minimize by the window manager, the window would
    // otherwise come back as an icon.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    // Whether the window is on the screen is told to its window, not to it.
    windowHandle()->installEventFilter(this);
    bringForward();
}

void TForm::bringForward() {
    // A Wayland compositor decides which window is on top and active; it
    // activates a window as it maps it.
    if (!TApplication::WindowsPlaceable())
        return;
    raise();
    activateWindow();
}

void TForm::Hide() {
    m_visible = false;
    hide();
}

void TForm::Close() {
    bool canClose = true;
    if (OnCloseQuery)
        OnCloseQuery(canClose);
    if (!canClose)
        return;
    TCloseAction action = caHide;
    if (OnClose)
        OnClose(action);
    if (action == caNone)
        return;
    if (this == Application->MainForm())
        Application->Terminate();
    else
        Hide();
}

void TForm::Repaint() {
    repaint();
}

void TForm::closeEvent(QCloseEvent* event) {
    // The frame's close box, Alt+F4 and the window manager's close request
    // all take the close rule; Qt itself never hides the window.
    event->ignore();
    Application->Dispatch([this] { Close(); });
}

void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Application->Dispatch([this] { Application->formStateChanged(this); });
}

bool TForm::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::WindowActivate) {
        Application->formActivated(this);
        if (OnActivate)
            Application->Dispatch(OnActivate);
    }
    return handled;
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Expose && watched == windowHandle())
        Application->formExposed(this, windowHandle()->isExposed());
    return QWidget::eventFilter(watched, event);
}
