#pragma once

#include "platform/clicktracker.h"

#include <QByteArray>
#include <QClipboard>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>

class QWidget;

// The design font of every window: "Tahoma", 8 points, which is 11 pixels at
// the design scale of 96 pixels per inch. Where Tahoma is not installed,
// fontconfig's substitutes give a close sans-serif.
QFont designFont(bool bold = false);

// Gives a control its design name, so that tests and tools find it.
template <class Widget> Widget* named(Widget* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

// Places a control at its design position and size within its parent.
void placeControl(QWidget* control, int left, int top, int width, int height);

// A text drawn on the window; it takes no focus.
class TLabel : public QLabel {
    Q_OBJECT
  public:
    TLabel(QWidget* parent, const QString& caption);
    // The label takes the size of its caption in its font, as the design's
    // auto-sized labels do.
    void AutoSizeAt(int left, int top);

    // Sets the text when it differs from the one shown, and says whether it
    // did: a label set is a label drawn again.
    bool SetText(const QString& text);
    // Shows a file system path, which need not be UTF-8: the bytes are kept
    // for whoever acts on the path, the text shows them decoded. Says
    // whether the text shown changed.
    bool SetPath(const QByteArray& path);
    // The path shown: the bytes given to SetPath while the text is theirs,
    // else the text encoded as a file name.
    QByteArray Path() const;

  private:
    QByteArray m_path;
};

class TButton : public QPushButton {
    Q_OBJECT
  public:
    TButton(QWidget* parent, const QString& caption);
};

// The part of a text before its first line break (CR or LF): what a
// single-line box keeps of a pasted text.
QString firstLine(const QString& text);

// A single-line edit box. `clicked` comes when the left button is released
// over the box after a press in it.
class TEdit : public QLineEdit {
    Q_OBJECT
  public:
    explicit TEdit(QWidget* parent);
    // Selects the whole text when the focus enters the box by the keyboard
    // (Tab, Backtab) and the first time it enters at all; never when the
    // window comes back to the front or a menu gives the focus back.
    bool AutoSelect = true;

    // Inserts the clipboard's text at the caret over the selection, up to
    // its first line break, as every paste into the box does (keys, menu,
    // middle button). False when the clipboard holds no text.
    bool PasteText(QClipboard::Mode mode = QClipboard::Clipboard);

  signals:
    void clicked();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    ClickTracker m_click;
    bool m_focusedBefore = false;
};

class TGroupBox : public QGroupBox {
    Q_OBJECT
  public:
    TGroupBox(QWidget* parent, const QString& caption);
};
