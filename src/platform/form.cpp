#include "platform/form.h"

#include "platform/application.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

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

void TForm::SetClientSize(int width, int height) {
    setFixedSize(width, height);
}

void TForm::Show() {
    if (m_visible) {
        if (!Application->Minimized()) {
            raise();
            activateWindow();
        }
        return;
    }
    m_visible = true;
    if (OnShow)
        Application->Dispatch(OnShow);
    if (!m_placed) {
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
    show();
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

bool TForm::event(QEvent* event) {
    if (event->type() == QEvent::WindowActivate)
        Application->formActivated(this);
    return QWidget::event(event);
}
