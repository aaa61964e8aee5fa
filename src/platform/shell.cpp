#include "platform/shell.h"

#include <QFile>

#include <sys/wait.h>
#include <unistd.h>

namespace {

ShellHook& hook() {
    static ShellHook instance;
    return instance;
}

// The desktop's opener, looked up on PATH like any command.
constexpr char kOpener[] = "xdg-open";

// Runs `program` with `argument` (when not null) in a grandchild that
// nobody waits for, so no zombie is left and the new process outlives this
// one; it inherits the current directory. Everything exec needs is made
// before the fork: the children only call what is safe after a fork.
void startDetached(const QByteArray& program, const QByteArray* argument) {
    QByteArray programCopy(program);
    QByteArray argumentCopy(argument ? *argument : QByteArray());
    char* argv[] = {programCopy.data(), argument ? argumentCopy.data() : nullptr, nullptr};
    const pid_t child = fork();
    if (child == 0) {
        if (fork() == 0) {
            setsid();
            execvp(argv[0], argv);
            _exit(127);
        }
        _exit(0);
    }
    if (child > 0)
        waitpid(child, nullptr, 0);
}

} // namespace

void setShellHook(ShellHook h) {
    hook() = std::move(h);
}

void shellOpen(const QByteArray& target) {
    if (hook()) {
        hook()(target, false);
        return;
    }
    startDetached(kOpener, &target);
}

void shellOpen(const QString& target) {
    shellOpen(QFile::encodeName(target));
}

void shellStart(const QString& programFile) {
    if (hook()) {
        hook()(QFile::encodeName(programFile), true);
        return;
    }
    startDetached(QFile::encodeName(programFile), nullptr);
}
