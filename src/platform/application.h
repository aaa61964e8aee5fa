#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "platform/form.h"

// The application object: it carries the title, owns the windows, runs the
// message loop, reports every failure that escapes a handler in one modal
// failure box, and is the only way the program ends.
//
// The message loop tests the terminated flag only between two dispatches, so
// a quit request taken inside nested message processing (a download keeps
// the windows alive while it waits) ends the loop only after the outermost
// handler has returned.
class TApplication : public QApplication {
    Q_OBJECT

  public:
    TApplication(int& argc, char** argv);
    ~TApplication() override;

    void SetTitle(const QString& title);
    QString Title() const { return m_title; }

    // Creates a window of kind T, hidden. The first window created becomes
    // the main window; the application destroys them, last created first.
    template <class T> void CreateForm(T*& reference) {
        reference = new T();
        registerForm(reference);
    }
    TForm* MainForm() const { return m_forms.empty() ? nullptr : m_forms.front(); }
    const std::vector<TForm*>& Forms() const { return m_forms; }

    // Shows the main window and runs the message loop until the terminated
    // flag is set; then hides and destroys every window.
    void Run();

    // Posts a quit request and returns at once; never refused, and asking
    // again before the loop has ended changes nothing.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // Dispatches every waiting message and returns when the queue is empty;
    // never waits. A quit request taken here only sets the terminated flag.
    void ProcessMessages();

    // Every handler runs through here: what escapes it, whatever its type,
    // goes to the failure box, and the program goes on in the state the
    // handler reached.
    void Dispatch(const std::function<void()>& handler) noexcept;

    // Shows the failure box for the failure that is being handled (call it
    // from a catch block) or for a message text.
    void HandleException(std::exception_ptr failure);
    void ShowFailure(const std::string& message);

    // Minimizing takes every window off the screen: into the notification
    // area when `MinimizesToTray` answers yes (the windows are hidden and the
    // tray icon is the way back), otherwise to the taskbar as any window is
    // minimized (restoring one of them from there restores the
    // application). A window minimized by the window manager minimizes the
    // application the same way.
    void Minimize();
    void Restore();
    bool Minimized() const { return m_minimized; }
    // True while minimized into the notification area, false while
    // minimized to the taskbar or not minimized.
    bool HiddenInTray() const { return m_minimized && m_hiddenInTray; }
    // The notification area went away under the hidden application: its
    // windows go to the taskbar, so there is always a way back.
    void TrayLost();
    void BringToFront();

    // Asks every window whether it may close, as the desktop does when the
    // user logs off, and ends the run.
    void QueryEndSession();

    // Whether the windows can be placed and activated by the program; a
    // Wayland compositor places and activates them itself.
    static bool WindowsPlaceable();

    // The full path of the file the running process was started from.
    QString ExeName() const;

    // Test seam: replaces the modal failure box. Receives the caption and
    // the text exactly as the box would show them.
    std::function<void(const QString& caption, const QString& text)> FailureBoxPresenter;

    // Answers whether minimizing can hide the program into the notification
    // area now; unset, it never does.
    std::function<bool()> MinimizesToTray;

  signals:
    // Observers of the application window: the tray icon hides the program
    // into the notification area when the application is minimized.
    void minimized();
    void restored();
    // A failure box is about to show `text` (also to a presenter).
    void failureShown(const QString& text);

  protected:
    bool event(QEvent* e) override;
    bool notify(QObject* receiver, QEvent* e) override;

  private:
    friend class TForm;
    void registerForm(TForm* form);
    void unregisterForm(TForm* form);
    void formActivated(TForm* form) { m_lastActive = form; }
    void formStateChanged(TForm* form);
    void formExposed(TForm* form, bool exposed);
    void shutdown();

    QString m_title;
    std::vector<TForm*> m_forms;
    bool m_terminated = false;
    bool m_quitPosted = false;
    bool m_minimized = false;
    bool m_hiddenInTray = false;
    // A window has left the screen since the application was minimized.
    bool m_offScreenSinceMinimize = false;
    QPointer<QWidget> m_focusBeforeMinimize;
    QPointer<TForm> m_lastActive;
};

// The one application object of the process, as the windows reach it.
extern TApplication* Application;

// Wires a Qt signal to a handler so that it runs through the application's
// dispatch: a failure that escapes the handler reaches the failure box.
template <class Sender, class Signal>
void BindHandler(Sender* sender, Signal signal, std::function<void()> handler) {
    QObject::connect(sender, signal, sender,
                     [handler = std::move(handler)] { Application->Dispatch(handler); });
}
