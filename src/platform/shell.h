#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The desktop's "open": a file or a directory in its default program, a web
// address in the default browser. The target goes to the desktop's opener
// as the file system's bytes, so a name that is not UTF-8 opens too. The
// result is never examined.
void shellOpen(const QByteArray& target);
// A web address or another text.
void shellOpen(const QString& target);

// Starts a program file as a new process that inherits the current
// directory, and does not wait for it.
void shellStart(const QString& programFile);

// Test seam: while set, both calls report here instead of reaching the
// desktop. The flag tells a program start from an open.
using ShellHook = std::function<void(const QByteArray& target, bool start)>;
void setShellHook(ShellHook hook);
