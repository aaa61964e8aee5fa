#include "downloading/endingsignals.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <pthread.h>
#include <unistd.h>

namespace {

// Hidden names that the exit paths remove; a run has one download, a test a
// few storages at once.
constexpr int kCleanupSlots = 16;
// How long a handler waits for a name being registered on another thread:
// that takes one system call, so this is only a bound.
constexpr int kNamingWaitSteps = 1000;
constexpr long kNamingWaitStepNs = 1000000;

// The hidden names of the storages alive, kept where a signal handler can
// reach them without locks or allocation.
struct CleanupSlot {
    // 0 free, 1 being filled or emptied, 2 naming a file to remove.
    std::atomic<int> state = 0;
    char path[PATH_MAX] = {};
};
CleanupSlot g_cleanup[kCleanupSlots];
// Threads between making a hidden name and registering it.
std::atomic<int> g_naming = 0;
static_assert(std::atomic<int>::is_always_lock_free, "used in a signal handler");

// Whether a signal's default action ends the process. SIGKILL cannot be
// caught; SIGXFSZ is ignored instead (prepareForEndingSignals).
bool endsTheProcess(int signal) {
    switch (signal) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGUSR1:
    case SIGSEGV:
    case SIGUSR2:
    case SIGPIPE:
    case SIGALRM:
    case SIGTERM:
#ifdef SIGSTKFLT
    case SIGSTKFLT:
#endif
    case SIGXCPU:
    case SIGVTALRM:
    case SIGPROF:
    case SIGIO:
#ifdef SIGPWR
    case SIGPWR:
#endif
    case SIGSYS:
        return true;
    default:
        // Real-time signals end the process unless handled.
        return signal >= SIGRTMIN && signal <= SIGRTMAX;
    }
}

sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (endsTheProcess(signal))
            sigaddset(&set, signal);
    return set;
}

void removeTemporaries() {
    for (CleanupSlot& slot : g_cleanup)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

void onEndingSignal(int signal) {
    const int saved = errno;
    // A name that another thread has made but not yet registered.
    for (int step = 0; step < kNamingWaitSteps && g_naming.load() > 0; ++step) {
        const timespec pause{0, kNamingWaitStepNs};
        ::nanosleep(&pause, nullptr);
    }
    removeTemporaries();
    // The signal then does what it would have done: it ends the process.
    struct sigaction initial {};
    initial.sa_handler = SIG_DFL;
    sigemptyset(&initial.sa_mask);
    ::sigaction(signal, &initial, nullptr);
    ::raise(signal);
    errno = saved;
}

void catchEndingSignals() {
    std::atexit(removeTemporaries);
    struct sigaction handler {};
    handler.sa_handler = onEndingSignal;
    handler.sa_mask = endingSignals();
    for (int signal = 1; signal <= SIGRTMAX; ++signal) {
        struct sigaction current {};
        if (!endsTheProcess(signal) || ::sigaction(signal, nullptr, &current) != 0 ||
            current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO))
            continue;
        ::sigaction(signal, &handler, nullptr);
    }
}

void ignoreFileSizeSignal() {
    struct sigaction current {};
    if (::sigaction(SIGXFSZ, nullptr, &current) != 0 || current.sa_handler != SIG_DFL ||
        (current.sa_flags & SA_SIGINFO))
        return;
    struct sigaction ignored {};
    ignored.sa_handler = SIG_IGN;
    sigemptyset(&ignored.sa_mask);
    ::sigaction(SIGXFSZ, &ignored, nullptr);
}

} // namespace

void prepareForEndingSignals() {
    static std::once_flag once;
    std::call_once(once, catchEndingSignals);
    // Every time: whoever set the limit's signal back since, a storage is
    // about to write.
    ignoreFileSizeSignal();
}

int holdForCleanup(const std::string& path) {
    if (path.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kCleanupSlots; ++i) {
        int free = 0;
        if (!g_cleanup[i].state.compare_exchange_strong(free, 1))
            continue;
        std::memcpy(g_cleanup[i].path, path.c_str(), path.size() + 1);
        g_cleanup[i].state = 2;
        return i;
    }
    return -1;
}

void releaseFromCleanup(int slot) {
    if (slot < 0)
        return;
    g_cleanup[slot].state = 1;
    g_cleanup[slot].path[0] = '\0';
    g_cleanup[slot].state = 0;
}

NamingInProgress::NamingInProgress() {
    // Blocked first: once the count is up, no handler runs on this thread.
    const sigset_t ending = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &ending, &m_previous);
    g_naming.fetch_add(1);
}

NamingInProgress::~NamingInProgress() {
    g_naming.fetch_sub(1);
    // A signal that came meanwhile is delivered now, and finds the name.
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}
