#include "platform/application.h"

#include "core/exception.h"
#include "platform/accessibility.h"
#include "platform/failuretext.h"
#include "platform/form.h"

#include <QEvent>
#include <QMessageBox>
#include <QSessionManager>
#include <QWidget>

#include <new>

TApplication* Application = nullptr;

namespace {

// The quit request as it stands in the message queue.
const QEvent::Type kQuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());

std::string messageOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Exception& e) {
        return e.Message();
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown failure";
    }
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
    Application = this;
    InstallAccessibility();
    // The program ends by its own quit path only, never because its last
    // window was hidden.
    setQuitOnLastWindowClosed(false);
    // Logging off or shutting the system down ends the program: each window
    // is asked first, as a close would ask it.
    connect(this, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { QueryEndSession(); });
}

void TApplication::QueryEndSession() {
    for (TForm* form : m_forms) {
        if (form->OnCloseQuery) {
            bool canClose = true;
            Dispatch([&] { form->OnCloseQuery(canClose); });
        }
    }
    m_terminated = true;
}

bool TApplication::WindowsPlaceable() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

TApplication::~TApplication() {
    shutdown();
    if (Application == this)
        Application = nullptr;
}

void TApplication::SetTitle(const QString& title) {
    m_title = title;
    setApplicationDisplayName(QString());
    setApplicationName(title);
}

void TApplication::registerForm(TForm* form) {
    m_forms.push_back(form);
}

void TApplication::unregisterForm(TForm* form) {
    std::erase(m_forms, form);
}

void TApplication::Run() {
    if (TForm* main = MainForm())
        main->Show();
    while (!m_terminated)
        processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    shutdown();
}

void TApplication::shutdown() {
    for (TForm* form : m_forms)
        form->hide();
    // Last created first; each window leaves the list as it is destroyed.
    while (!m_forms.empty())
        delete m_forms.back();
}

void TApplication::Terminate() {
    if (m_quitPosted)
        return;
    m_quitPosted = true;
    postEvent(this, new QEvent(kQuitRequest));
}

void TApplication::ProcessMessages() {
    processEvents(QEventLoop::AllEvents);
}

bool TApplication::event(QEvent* e) {
    if (e->type() == kQuitRequest) {
        m_terminated = true;
        return true;
    }
    return QApplication::event(e);
}

bool TApplication::notify(QObject* receiver, QEvent* e) {
    // A last line: handlers are bound through Dispatch, but an exception
    // must never unwind into Qt's own event loop.
    try {
        return QApplication::notify(receiver, e);
    } catch (...) {
        HandleException(std::current_exception());
        return true;
    }
}

void TApplication::Dispatch(const std::function<void()>& handler) noexcept {
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::HandleException(std::exception_ptr failure) {
    ShowFailure(messageOf(failure));
}

void TApplication::ShowFailure(const std::string& message) {
    try {
        // A pressed button springs back and an open drop-down list closes.
        if (QWidget* grabber = QWidget::mouseGrabber())
            grabber->releaseMouse();
        while (QWidget* popup = activePopupWidget())
            if (!popup->close())
                break;

        const QString text = QString::fromStdString(FailureBoxText(message));
        emit failureShown(text);
        if (FailureBoxPresenter) {
            FailureBoxPresenter(m_title, text);
            return;
        }
        QPointer<QWidget> active = activeWindow();
        QPointer<QWidget> focus = focusWidget();
        // Owned by a window on the screen, so that the window manager or the
        // compositor puts it over that window.
        QWidget* owner = active;
        for (auto it = m_forms.rbegin(); !owner && it != m_forms.rend(); ++it)
            if ((*it)->isVisible())
                owner = *it;
        QMessageBox box(QMessageBox::Critical, m_title, text, QMessageBox::Ok, owner);
        // Application-modal: every other window is disabled while it is open.
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
        if (active) {
            active->activateWindow();
            if (focus)
                focus->setFocus();
        }
    } catch (...) {
        // Reporting a failure must not fail in turn; there is nothing more
        // to tell the user than the box could not be shown.
    }
}

void TApplication::Minimize() {
    if (m_minimized)
        return;
    m_minimized = true;
    m_offScreenSinceMinimize = false;
    m_focusBeforeMinimize = focusWidget();
    // Asked afresh each time: a notification area may come or go at any
    // moment, and without one hiding the windows would leave no way back.
    m_hiddenInTray = MinimizesToTray && MinimizesToTray();
    // The windows leave the screen; their visible flags stay as they are.
    for (TForm* form : m_forms) {
        if (!form->Visible())
            continue;
        if (m_hiddenInTray)
            form->hide();
        else
            form->showMinimized();
    }
    emit minimized();
}

void TApplication::TrayLost() {
    if (!HiddenInTray())
        return;
    m_hiddenInTray = false;
    // Shown as icons from hidden: they come back from the taskbar with a
    // state change of their own, and a platform that exposes an icon (the
    // offscreen one) must not take that for a return.
    m_offScreenSinceMinimize = false;
    for (TForm* form : m_forms)
        if (form->Visible())
            form->showMinimized();
}

void TApplication::formStateChanged(TForm* form) {
    if (!form->Visible() || !form->isVisible())
        return;
    // The window manager's minimize is the application's; and a window
    // brought back from the taskbar brings the application back.
    if (form->isMinimized())
        Minimize();
    else if (m_minimized && !m_hiddenInTray)
        Restore();
}

void TApplication::formExposed(TForm* form, bool exposed) {
    if (!m_minimized || m_hiddenInTray || !form->Visible())
        return;
    // The window system reports a window's state as it reads it when the
    // program gets round to it: an icon brought back from the taskbar before
    // the program took in that it had become one is reported as no change,
    // and the application would stay minimized with its windows on the
    // screen. That the window left the screen and came back is reported in
    // order, whenever it is taken in.
    if (!exposed)
        m_offScreenSinceMinimize = true;
    else if (m_offScreenSinceMinimize)
        Restore();
}

void TApplication::Restore() {
    if (!m_minimized)
        return;
    m_minimized = false;
    m_hiddenInTray = false;
    // Windows whose flag was cleared while minimized stay hidden, and a
    // window shown meanwhile comes on the screen now.
    for (TForm* form : m_forms)
        if (form->Visible())
            form->showOnScreen();
    if (m_focusBeforeMinimize && m_focusBeforeMinimize->isVisible())
        m_focusBeforeMinimize->setFocus();
    emit restored();
}

void TApplication::BringToFront() {
    if (m_minimized || !m_lastActive)
        return;
    if (m_lastActive->Visible() && m_lastActive->isEnabled())
        m_lastActive->bringForward();
}

QString TApplication::ExeName() const {
    return applicationFilePath();
}
