#pragma once

#include <QString>

#include <functional>

// The desktop's "open": a file or a directory in its default program, a web
// address in the default browser. The result is never examined.
void ShellOpen(const QString& target);

// Starts a program file as a new process that inherits the current
// directory, and does not wait for it.
void ShellStart(const QString& programFile);

// Test seam: while set, both calls report here instead of reaching the
// desktop. The flag tells a program start from an open.
using ShellHook = std::function<void(const QString& target, bool start)>;
void SetShellHook(ShellHook hook);
