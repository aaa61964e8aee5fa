#include "support/watchdog.h"

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads "+d PATH", "-d PATH", "+g GROUP", "-g GROUP" lines until every
// writer is gone, then ends what is left: the groups politely, then for
// sure, and the directories after them.
constexpr char kWatcher[] = R"AWK(
{ kind = substr($0, 1, 2); item = substr($0, 4) }
kind == "+d" { dirs[item] = 1 }
kind == "-d" { delete dirs[item] }
kind == "+g" && item ~ /^[0-9]+$/ { groups[item] = 1 }
kind == "-g" { delete groups[item] }
END {
    n = 0
    for (g in groups) { system("kill -TERM -- -" g " 2>/dev/null"); n++ }
    if (n) system("sleep 1")
    for (g in groups) system("kill -KILL -- -" g " 2>/dev/null")
    for (d in dirs) { q = d; gsub(/'/, "'\\''", q); system("rm -rf -- '" q "'") }
}
)AWK";

std::mutex g_mutex;
int g_socket = -1;
bool g_started = false;

// Forks the watcher as a grandchild in a session of its own, so that
// neither a kill of the test's process tree nor a signal to its group
// reaches it, with the test's end of a socket pair as its only writer.
void start() {
    g_started = true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    const char* argv[] = {"awk", kWatcher, nullptr};
    // Names are bytes, not text in the tester's locale.
    const char* env[] = {"LC_ALL=C", "PATH=/usr/bin:/bin", nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls until the exec: the test may have
        // threads.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::dup2(ends[0], STDIN_FILENO);
        const int null = ::open("/dev/null", O_RDWR);
        // Its output must not keep the test's pipes to ctest open.
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execve("/usr/bin/awk", const_cast<char* const*>(argv), const_cast<char* const*>(env));
        ::_exit(127);
    }
    ::close(ends[0]);
    if (child < 0) {
        ::close(ends[1]);
        return;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    g_socket = ends[1];
}

void tell(const std::string& line) {
    const std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_started)
        start();
    if (g_socket < 0)
        return;
    const std::string message = line + "\n";
    // A watcher that is gone costs the cleanup, never the test (no SIGPIPE).
    ::send(g_socket, message.data(), message.size(), MSG_NOSIGNAL);
}

} // namespace

namespace watchdog {
void WatchDirectory(const std::string& path) {
    tell("+d " + path);
}
void ForgetDirectory(const std::string& path) {
    tell("-d " + path);
}
void WatchProcessGroup(pid_t group) {
    tell("+g " + std::to_string(group));
}
void ForgetProcessGroup(pid_t group) {
    tell("-g " + std::to_string(group));
}
} // namespace watchdog
