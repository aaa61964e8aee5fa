#pragma once

// What the windows told about their controls (accessibility.h), kept per
// control for the accessible interfaces to read whenever they are asked:
// an interface may be made before the window has said anything.

#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

struct AccessibleTies {
    // The label that names this control.
    QPointer<QLabel> caption;
    // The controls this label names.
    QList<QPointer<QWidget>> named;
    // A label or a window whose text describes this control.
    QPointer<QWidget> describedBy;
    // What a picture shows, in words.
    QString words;
    // A link's address and what following it does.
    QString link;
    std::function<void()> open;
};

// The ties of `object`, made empty at the first ask and dropped with it.
AccessibleTies& tiesOf(const QObject* object);
// The ties of `object` if the window told any, else nullptr.
const AccessibleTies* findTies(const QObject* object);

// The text a label or a window shows: what a caption or a description
// source says.
QString shownText(const QWidget* source);

// Qt's accessibility factory for the program's own controls: the interface
// of `object` seen as a `className` (Qt asks for each class it derives
// from), or nullptr to let Qt's own factory make it.
class QAccessibleInterface;
QAccessibleInterface* makeAccessibleInterface(const QString& className, QObject* object);
// Whether makeAccessibleInterface makes the control's interface.
bool makesOwnInterface(const QWidget* control);
