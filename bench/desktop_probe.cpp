// What bench/desktop_bench.sh cannot see well enough from a shell: when a
// window is mapped on the X server, when a file is complete at its name, and
// a tether that ends a started process when the benchmark ends, however it
// ends. Every process started through it dies with its parent.
//
//   desktop_probe tethered PROGRAM ARGS...
//       runs PROGRAM in place of the probe; it is killed when the probe's
//       parent goes.
//   desktop_probe launch TITLE REPORT PROGRAM ARGS...
//       starts PROGRAM tethered and writes to REPORT, a line each as it
//       learns them: "pid N"; "mapped_us T window ID" once a top-level window
//       named TITLE of the X server in DISPLAY is viewable, T microseconds
//       after the exec, and the CPU time PROGRAM had spent by then ("cpu_us
//       C" on the same line; no such line when TITLE is empty); when PROGRAM has
//       ended, the peaks of its anonymous resident memory and of its whole
//       resident set, sampled every few milliseconds ("anon_peak_kib N",
//       "hwm_kib N") and "status N".
//   desktop_probe arrival DIRECTORY NAME BYTES LIMIT_SECONDS
//       prints "ready" once it watches DIRECTORY, then "arrived_us T" (the
//       wall clock in microseconds since the epoch, as bash's
//       EPOCHREALTIME) as soon as DIRECTORY/NAME exists with BYTES bytes;
//       exits 1 when that has not happened within the limit.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// How often the launched program's memory is read while it runs.
constexpr int kSampleMs = 5;
// How deep below a top-level window its client window may lie: a window
// manager's frame holds it one or two levels down.
constexpr int kFrameDepth = 3;

long long nowUs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The process is asked to end with its parent (the benchmark's shell), even
// a killed one: asked, so that an X server removes its socket and lock.
void tether() {
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        _exit(1);
}

[[noreturn]] void execOrDie(char** argv) {
    execvp(argv[0], argv);
    std::perror(argv[0]);
    _exit(127);
}

// --- launch -----------------------------------------------------------------

class WindowWatch {
  public:
    explicit WindowWatch(std::string title) : m_title(std::move(title)) {
        if (m_title.empty())
            return;
        m_connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_connection)) {
            std::fprintf(stderr, "desktop_probe: no X server in DISPLAY\n");
            std::exit(2);
        }
        // The launched program gets no share of this connection.
        ::fcntl(xcb_get_file_descriptor(m_connection), F_SETFD, FD_CLOEXEC);
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        m_netWmName = atom("_NET_WM_NAME");
        xcb_flush(m_connection);
    }
    ~WindowWatch() {
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    int Fd() const { return m_connection ? xcb_get_file_descriptor(m_connection) : -1; }
    bool Found() const { return m_found != 0; }
    xcb_window_t Window() const { return m_found; }

    // Takes the waiting events; true once the titled window is viewable. A
    // map under a window manager may leave the client unmapped a moment
    // longer, so a seen map is looked at again until it is.
    bool Check() {
        if (!m_connection || m_found)
            return Found();
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY)
                m_candidates.push_back(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
            std::free(event);
        }
        for (xcb_window_t candidate : m_candidates)
            if (const xcb_window_t hit = titled(candidate, 0); hit && viewable(hit))
                m_found = hit;
        return Found();
    }

  private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return value;
    }
    std::string property(xcb_window_t window, xcb_atom_t name) {
        auto* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        std::string value;
        if (reply)
            value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                         static_cast<std::size_t>(xcb_get_property_value_length(reply)));
        std::free(reply);
        return value;
    }
    xcb_window_t titled(xcb_window_t window, int depth) {
        if (property(window, m_netWmName) == m_title ||
            property(window, XCB_ATOM_WM_NAME) == m_title)
            return window;
        if (depth >= kFrameDepth)
            return 0;
        auto* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
        xcb_window_t hit = 0;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !hit; ++i)
                hit = titled(children[i], depth + 1);
        }
        std::free(tree);
        return hit;
    }
    bool viewable(xcb_window_t window) {
        auto* attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, window), nullptr);
        const bool result = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return result;
    }

    std::string m_title;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_netWmName = XCB_ATOM_NONE;
    std::vector<xcb_window_t> m_candidates;
    xcb_window_t m_found = 0;
};

// The CPU time of every thread of a process so far, in microseconds.
long long cpuUs(pid_t pid) {
    long long ns = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream schedstat(task.path() / "schedstat");
        long long onCpu = 0;
        if (schedstat >> onCpu)
            ns += onCpu;
    }
    return ns / 1000;
}

void samplePeaks(pid_t pid, long& anonPeak, long& hwm) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("RssAnon:", 0) == 0)
            anonPeak = std::max(anonPeak, std::atol(line.c_str() + 8));
        else if (line.rfind("VmHWM:", 0) == 0)
            hwm = std::max(hwm, std::atol(line.c_str() + 6));
    }
}

int launch(const std::string& title, const char* reportPath, char** argv) {
    WindowWatch watch(title);
    FILE* report = std::fopen(reportPath, "w");
    if (!report) {
        std::perror(reportPath);
        return 2;
    }
    const long long started = nowUs(CLOCK_MONOTONIC);
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        tether();
        execOrDie(argv);
    }
    std::fprintf(report, "pid %d\n", child);
    std::fflush(report);
    long anonPeak = 0;
    long hwm = 0;
    int status = 0;
    for (;;) {
        samplePeaks(child, anonPeak, hwm);
        if (waitpid(child, &status, WNOHANG) == child)
            break;
        pollfd watched{watch.Fd(), POLLIN, 0};
        ::poll(&watched, watched.fd >= 0 && !watch.Found() ? 1 : 0, kSampleMs);
        if (!watch.Found() && watch.Check()) {
            const long long mapped = nowUs(CLOCK_MONOTONIC) - started;
            std::fprintf(report, "mapped_us %lld window %u cpu_us %lld\n", mapped, watch.Window(),
                         cpuUs(child));
            std::fflush(report);
        }
    }
    std::fprintf(report, "anon_peak_kib %ld\nhwm_kib %ld\nstatus %d\n", anonPeak, hwm,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    std::fclose(report);
    return 0;
}

// --- arrival ----------------------------------------------------------------

bool complete(const std::string& path, long long bytes) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && info.st_size == bytes;
}

int arrival(const std::string& directory, const std::string& name, long long bytes, int limitS) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 ||
        inotify_add_watch(watch, directory.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        std::perror(directory.c_str());
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    const std::string path = directory + "/" + name;
    const long long deadline = nowUs(CLOCK_MONOTONIC) + static_cast<long long>(limitS) * 1000000;
    alignas(inotify_event) char events[4096];
    while (!complete(path, bytes)) {
        const long long left = deadline - nowUs(CLOCK_MONOTONIC);
        if (left <= 0)
            return 1;
        pollfd watched{watch, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(std::min(left / 1000 + 1, 1000LL))) > 0 &&
            ::read(watch, events, sizeof events) < 0)
            return 2;
    }
    std::printf("arrived_us %lld\n", nowUs(CLOCK_REALTIME));
    return 0;
}

int usage() {
    std::fprintf(stderr, "usage: desktop_probe tethered PROGRAM ARGS...\n"
                         "       desktop_probe launch TITLE REPORT PROGRAM ARGS...\n"
                         "       desktop_probe arrival DIRECTORY NAME BYTES LIMIT_SECONDS\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    tether();
    const std::string command = argv[1];
    if (command == "tethered" && argc >= 3)
        execOrDie(argv + 2);
    if (command == "launch" && argc >= 5)
        return launch(argv[2], argv[3], argv + 4);
    if (command == "arrival" && argc == 6)
        return arrival(argv[2], argv[3], std::atoll(argv[4]), std::atoi(argv[5]));
    return usage();
}
