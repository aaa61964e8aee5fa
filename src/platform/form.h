#pragma once

#include <QString>
#include <QWidget>

#include <functional>

enum TCloseAction { caNone, caHide, caFree, caMinimize };

// A top-level window with a fixed-size dialog frame. Its visible flag is the
// window's own: minimizing the application takes the window off the screen
// but leaves the flag as it was, and restoring brings back exactly the
// windows whose flag is still set.
class TForm : public QWidget {
    Q_OBJECT

  public:
    TForm();
    ~TForm() override;

    // The window becomes visible and comes to the top of the program's
    // windows. The show handler runs first; then the window is centred at
    // its first showing and put back where it was at later ones.
    void Show();
    void Hide();
    // The close rule: the close-query handler may refuse; then the close
    // handler runs; the main window asks for termination, any other hides.
    void Close();
    // Redraws the window and its labels at once, not at the next idle time.
    void Repaint();
    bool Visible() const { return m_visible; }

    // Sets the caption when it differs from the one shown, and says whether
    // it did: a caption set goes to the window manager, which draws the
    // title again.
    bool SetCaption(const QString& caption);
    QString Caption() const { return windowTitle(); }
    // Fixes the client area; the frame cannot be resized.
    void SetClientSize(int width, int height);

    std::function<void()> OnShow;
    // Runs each time the window becomes the active window.
    std::function<void()> OnActivate;
    std::function<void(bool& canClose)> OnCloseQuery;
    std::function<void(TCloseAction& action)> OnClose;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    friend class TApplication;
    void showOnScreen();
    // Raises and activates the window where the program may do so.
    void bringForward();

    bool m_visible = false;
    bool m_placed = false;
};
