#pragma once

// What assistive tools (a screen reader, a braille display) read of the
// windows: the accessibility tree Qt gives them over AT-SPI. A window only
// says here what stands for what on its screen; nothing here changes what is
// drawn or where.
//
// Without being told, a control is read as Qt reads it: a button by its
// caption, a label by its text, a window by its caption. Pictures are
// decoration, left out of the reading order, until given the words they
// show; so is whatever lies outside a window's client area until the window
// grows to show it.

#include <QString>

#include <functional>

class QLabel;
class QWidget;
class TTextTrayIcon;

// Makes the program's own controls known to Qt's accessibility: once,
// before the first window (the application object does it).
void installAccessibility();

// `caption` is the text that stands for `control` on screen, the label
// before it: assistive tools name the control by it and tie the two. A
// value shown after its caption (the "From:" line) is a label named by the
// caption that keeps its own text as its text and description. A drop-down
// list stays named by its value, as every drop-down list on Linux is, and
// is tied to its caption.
void nameBy(QWidget* control, QLabel* caption);

// `source` tells more about `control`: a label's text (a hint beside a
// button) or a window's caption (the figures of a progress bar). The
// program's own controls follow the source as it changes; Qt's own take its
// text as it is now.
void describeBy(QWidget* control, QWidget* source);

// The words a picture shows, for whoever cannot see them; a picture without
// words is decoration and is not read.
void setPictureWords(QWidget* picture, const QString& words);

// The label is a link to `address`: read as a link, with the address as its
// description, and pressed by assistive tools as a click presses it.
// `open` runs as a handler of the window does.
void makeLink(QLabel* label, const QString& address, std::function<void()> open);

// Tells assistive tools `text` once, now: a change the user must hear of
// (the download has finished, the connection was lost) that moves no
// focus. Read as a notification of `window`, which shows nothing new.
void announce(QWidget* window, const QString& text);

// The tray icon's hint (its tooltip; the tooltip a StatusNotifier host
// shows) is the window's caption, so the icon's figures are there as text.
void hintBy(TTextTrayIcon* icon, QWidget* window);

// Changes that come faster than a person can hear them (a progress bar's
// value, the tray icon's hint) are told at most this often, the last one
// always.
constexpr int kTellingMilliseconds = 1000;
