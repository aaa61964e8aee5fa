#include "platform/shell.h"

#include <QDir>
#include <QProcess>
#include <QStringList>

namespace {
ShellHook& hook() {
    static ShellHook instance;
    return instance;
}
} // namespace

void SetShellHook(ShellHook h) {
    hook() = std::move(h);
}

void ShellOpen(const QString& target) {
    if (hook()) {
        hook()(target, false);
        return;
    }
    // The target goes as one argument: nothing in it reaches a shell.
    QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

void ShellStart(const QString& programFile) {
    if (hook()) {
        hook()(programFile, true);
        return;
    }
    QProcess::startDetached(programFile, {}, QDir::currentPath());
}
