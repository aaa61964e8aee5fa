// Downloads one large body from a local nginx through the real progress
// window (address window's OK action, HTTP client, work handler, save) on
// Qt's offscreen platform, beside curl fetching the same body into a file
// in the same directory, alternating (which goes first changes every round),
// on two targets: a directory on the machine's disk and one in /dev/shm.
// The body is served from /dev/shm. Reports the medians of:
//   - wall time of each whole process, and the window's own transfer time
//     from the OK click until the get returns;
//   - resident memory of each process, sampled from /proc/PID/status every
//     few milliseconds: the peaks of RssAnon, RssFile and RssShmem, and
//     VmHWM (from wait4; for curl it also counts the few MiB of this
//     driver, whose memory its child starts from);
//   - the longest stretch in which the window processed no messages while
//     the transfer ran (a posted event re-posts itself at every processing
//     of messages; the longest gap between two of them).
//
//   progress_bench [--mebibytes N] [--rounds N] [--disk DIRECTORY]
//
// The window run is this program again with --window URL DIRECTORY, so that
// each run starts fresh and its peak memory is its own.

#include "application/Main.h"
#include "application/startup.h"
#include "downloading/downloading.h"
#include "platform/application.h"
#include "support/nginx_server.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QObject>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Set by Ctrl+C or a termination request: the driver stops its runs, its
// server and removes its files on the way out.
volatile std::sig_atomic_t g_interrupted = 0;

constexpr int kDefaultMebibytes = 512;
constexpr int kDefaultRounds = 5;
constexpr char kDefaultDisk[] = "/var/tmp";
// Limits of the targets this benchmark checks.
constexpr double kWallRatioTarget = 1.0;
constexpr long kAnonymousTargetKiB = 64 * 1024;
constexpr double kGapTargetMs = 50;
// How often a running process's memory is sampled.
constexpr auto kSampleInterval = std::chrono::milliseconds(5);
// No single run may take longer than this; it is stopped by its pid then.
constexpr auto kRunLimit = std::chrono::seconds(180);

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// ---------------------------------------------------------------------------
// The window run.

// Counts the gaps between two processings of messages: the event
// dispatcher says it is awake at the start of each. (A posted event that
// re-posts itself would measure the same, but costs a wake-up of the event
// loop at every processing and so slows what it measures.)
class GapProbe {
  public:
    void Start() {
        m_start = m_last = Clock::now();
        m_connection = QObject::connect(QAbstractEventDispatcher::instance(),
                                        &QAbstractEventDispatcher::awake, [this] { processed(); });
    }
    void Stop() {
        QObject::disconnect(m_connection);
        // The stretch from the last processing to the end counts too.
        note();
    }
    double LongestMs() const { return m_longest; }
    // When the longest gap ended, from the start.
    double LongestEndedAtMs() const { return m_longestEndedAt; }
    long Count() const { return m_count; }

  private:
    void processed() {
        note();
        m_last = Clock::now();
        ++m_count;
    }
    void note() {
        const double gap = millisecondsSince(m_last);
        if (gap > m_longest) {
            m_longest = gap;
            m_longestEndedAt = millisecondsSince(m_start);
        }
    }

    QMetaObject::Connection m_connection;
    Clock::time_point m_start;
    Clock::time_point m_last;
    double m_longest = 0;
    double m_longestEndedAt = 0;
    long m_count = 0;
};

// The high-water mark of this process's own memory since it started.
long ownPeakKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

int windowRun(int argc, char** argv, const std::string& address, const std::string& directory) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The directory list opens in the current directory at start-up.
    if (::chdir(directory.c_str()) != 0) {
        std::perror(directory.c_str());
        return 2;
    }
    TApplication application(argc, argv);
    startUp(application);
    bool failed = false;
    application.FailureBoxPresenter = [&](const QString&, const QString& text) {
        std::fprintf(stderr, "failure box: %s\n", text.toLocal8Bit().constData());
        failed = true;
    };
    Form1->Edit1->setText(QString::fromStdString(address));

    GapProbe probe;
    const auto start = Clock::now();
    probe.Start();
    Application->Dispatch([] { Form1->Button1Click(); });
    probe.Stop();
    const double transferMs = millisecondsSince(start);

    const bool finished = Form2->GroupBox1->isEnabled();
    std::printf("transfer_ms %.1f\nlongest_gap_ms %.2f\nlongest_gap_ended_at_ms %.1f\n"
                "processings %ld\npeak_kib %ld\nfinished %d\n",
                transferMs, probe.LongestMs(), probe.LongestEndedAtMs(), probe.Count(),
                ownPeakKiB(), finished && !failed ? 1 : 0);
    return finished && !failed ? 0 : 1;
}

// ---------------------------------------------------------------------------
// The driver.

struct Run {
    double wallMs = 0;
    long peakKiB = 0;
    long anonKiB = 0;
    long fileKiB = 0;
    long shmemKiB = 0;
    bool ok = false;
    double transferMs = 0;
    double longestGapMs = 0;
    double longestGapEndedAtMs = 0;
};

// Starts a program and returns its pid; its output goes to the given files.
pid_t spawn(const std::vector<std::string>& arguments, const std::string& out,
            const std::string& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The figures of a process's /proc/PID/status that grew past `run`'s peaks.
void samplePeaks(pid_t pid, Run& run) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        const auto keep = [&](const char* key, long& peak) {
            if (line.rfind(key, 0) == 0)
                peak = std::max(peak, std::atol(line.c_str() + std::strlen(key)));
        };
        keep("RssAnon:", run.anonKiB);
        keep("RssFile:", run.fileKiB);
        keep("RssShmem:", run.shmemKiB);
    }
}

// Waits for the process, for at most `limit` (or, when `interruptible`,
// until Ctrl+C), sampling its memory; stops it by its pid after.
std::optional<rusage> waitFor(pid_t pid, std::chrono::milliseconds limit, int* status,
                              bool interruptible, Run* sampled = nullptr) {
    const auto deadline = Clock::now() + limit;
    rusage usage{};
    auto nextSample = Clock::now();
    for (;;) {
        if (sampled && Clock::now() >= nextSample) {
            samplePeaks(pid, *sampled);
            nextSample = Clock::now() + kSampleInterval;
        }
        const pid_t done = ::wait4(pid, status, WNOHANG, &usage);
        if (done == pid)
            return usage;
        if (done < 0)
            return std::nullopt;
        if (Clock::now() > deadline || (interruptible && g_interrupted)) {
            ::kill(pid, SIGKILL);
            ::wait4(pid, status, 0, &usage);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

Run timedRun(const std::vector<std::string>& arguments, const std::string& logBase) {
    Run run;
    const auto start = Clock::now();
    const pid_t pid = spawn(arguments, logBase + ".out", logBase + ".err");
    if (pid < 0)
        return run;
    int status = 0;
    const auto usage = waitFor(
        pid, std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit), &status, true, &run);
    run.wallMs = millisecondsSince(start);
    if (usage)
        run.peakKiB = usage->ru_maxrss;
    run.ok = usage && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

bool sameContent(const std::string& a, const std::string& b) {
    std::ifstream first(a, std::ios::binary);
    std::ifstream second(b, std::ios::binary);
    if (!first || !second)
        return false;
    // Small blocks: the children this driver starts count its memory too.
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    for (;;) {
        first.read(x.data(), static_cast<std::streamsize>(x.size()));
        second.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (first.gcount() != second.gcount())
            return false;
        if (first.gcount() == 0)
            return true;
        if (std::memcmp(x.data(), y.data(), static_cast<std::size_t>(first.gcount())) != 0)
            return false;
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void writeBody(const std::string& path, long bytes) {
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block((1 << 20) / sizeof(uint64_t));
    uint64_t state = 0x9e3779b97f4a7c15ULL;
    for (long written = 0; written < bytes && !g_interrupted;) {
        for (uint64_t& word : block) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            word = state;
        }
        const long chunk = std::min<long>(bytes - written, 1 << 20);
        out.write(reinterpret_cast<const char*>(block.data()), chunk);
        written += chunk;
    }
}

// A directory of the benchmark's own under `parent`, removed at the end.
struct WorkDirectory {
    std::string path;
    explicit WorkDirectory(const std::string& parent) {
        std::string name = parent + "/quarrow-progress-bench-XXXXXX";
        if (::mkdtemp(name.data()) != nullptr)
            path = name;
    }
    ~WorkDirectory() {
        if (!path.empty())
            std::filesystem::remove_all(path);
    }
};

struct Target {
    // Also part of log file names.
    const char* name;
    std::string directory;
    std::vector<Run> curlRuns;
    std::vector<Run> windowRuns;
};

void readWindowReport(const std::string& log, Run& window) {
    std::istringstream report(readFile(log + ".out"));
    for (std::string key; report >> key;) {
        double value = 0;
        report >> value;
        if (key == "transfer_ms")
            window.transferMs = value;
        else if (key == "longest_gap_ms")
            window.longestGapMs = value;
        else if (key == "longest_gap_ended_at_ms")
            window.longestGapEndedAtMs = value;
    }
}

// One round on one target: curl and the window, in the order given.
void runRound(Target& target, const std::string& self, const std::string& address,
              const std::string& body, const std::string& logs, int round) {
    const auto runCurl = [&] {
        const std::string file = target.directory + "/curl.bin";
        Run curl = timedRun({"curl", "--silent", "--show-error", "--output", file, address},
                            logs + "/curl");
        curl.ok = curl.ok && sameContent(body, file);
        std::filesystem::remove(file);
        target.curlRuns.push_back(curl);
    };
    const auto runWindow = [&] {
        const std::string log = logs + "/window" + std::to_string(round) + target.name;
        const std::string directory = target.directory + "/window";
        std::filesystem::create_directories(directory);
        Run window = timedRun({self, "--window", address, directory}, log);
        window.ok = window.ok && sameContent(body, directory + "/body.bin");
        readWindowReport(log, window);
        if (!window.ok)
            std::fprintf(stderr, "window run %d failed:\n%s%s", round,
                         readFile(log + ".out").c_str(), readFile(log + ".err").c_str());
        std::filesystem::remove_all(directory);
        target.windowRuns.push_back(window);
    };
    if (round % 2 == 0) {
        runCurl();
        runWindow();
    } else {
        runWindow();
        runCurl();
    }
    const Run& curl = target.curlRuns.back();
    const Run& window = target.windowRuns.back();
    std::printf("round %d, %s: curl %.0f ms%s | window %.0f ms (transfer %.0f ms), anon %ld KiB, "
                "file %ld KiB, shmem %ld KiB, hwm %ld KiB, longest gap %.1f ms (ended %.0f ms "
                "into the transfer)%s\n",
                round + 1, target.name, curl.wallMs, curl.ok ? "" : " FAILED", window.wallMs,
                window.transferMs, window.anonKiB, window.fileKiB, window.shmemKiB, window.peakKiB,
                window.longestGapMs, window.longestGapEndedAtMs, window.ok ? "" : " FAILED");
    std::fflush(stdout);
}

template <class Field> std::vector<double> column(const std::vector<Run>& runs, Field field) {
    std::vector<double> values;
    for (const Run& run : runs)
        if (run.ok)
            values.push_back(static_cast<double>(field(run)));
    return values;
}

// The medians of one target and whether its targets are met.
bool report(const Target& target, int mebibytes) {
    const auto wall = [](const Run& r) { return r.wallMs; };
    const std::vector<double> windowWalls = column(target.windowRuns, wall);
    const std::vector<double> curlWalls = column(target.curlRuns, wall);
    if (windowWalls.empty() || curlWalls.empty()) {
        std::printf("%s: no complete run to compare\n", target.name);
        return false;
    }
    const auto mib = [&](auto field) { return median(column(target.windowRuns, field)) / 1024; };
    const auto curlMib = [&](auto field) { return median(column(target.curlRuns, field)) / 1024; };
    const auto anon = [](const Run& r) { return r.anonKiB; };
    const auto file = [](const Run& r) { return r.fileKiB; };
    const auto shmem = [](const Run& r) { return r.shmemKiB; };
    const auto hwm = [](const Run& r) { return r.peakKiB; };
    const double curlWall = median(curlWalls);
    const double windowWall = median(windowWalls);
    const double windowTransfer =
        median(column(target.windowRuns, [](const Run& r) { return r.transferMs; }));
    double longestGap = 0;
    for (const Run& run : target.windowRuns)
        if (run.ok)
            longestGap = std::max(longestGap, run.longestGapMs);
    const double ratio = windowWall / curlWall;
    const double anonymous = mib(anon);
    std::printf("\n%s (%s): %d MiB over loopback, medians of %zu window and %zu curl runs\n",
                target.name, target.directory.c_str(), mebibytes, windowWalls.size(),
                curlWalls.size());
    std::printf("  wall time:   curl %.0f ms, window %.0f ms (transfer alone %.0f ms): %.2f x curl "
                "(target <= %.1f) %s\n",
                curlWall, windowWall, windowTransfer, ratio, kWallRatioTarget,
                ratio <= kWallRatioTarget ? "met" : "MISSED");
    std::printf("  resident peaks, MiB: window anon %.1f, file %.1f, shmem %.1f, VmHWM %.1f | "
                "curl anon %.1f, file %.1f, shmem %.1f, VmHWM %.1f\n",
                anonymous, mib(file), mib(shmem), mib(hwm), curlMib(anon), curlMib(file),
                curlMib(shmem), curlMib(hwm));
    std::printf("  anonymous resident: %.1f MiB (target <= %ld MiB) %s\n", anonymous,
                kAnonymousTargetKiB / 1024,
                anonymous * 1024 <= kAnonymousTargetKiB ? "met" : "MISSED");
    std::printf("  longest gap without processing messages: %.1f ms (target <= %.0f) %s\n",
                longestGap, kGapTargetMs, longestGap <= kGapTargetMs ? "met" : "MISSED");
    return true;
}

int drive(const std::string& self, int mebibytes, int rounds, const std::string& disk) {
    // A reader that goes away (| head) must not end the driver before it
    // has stopped its server and removed its files.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, [](int) { g_interrupted = 1; });
    std::signal(SIGTERM, [](int) { g_interrupted = 1; });
    const WorkDirectory shm("/dev/shm");
    const WorkDirectory onDisk(disk);
    if (shm.path.empty() || onDisk.path.empty()) {
        std::perror("mkdtemp");
        return 2;
    }
    const std::string& work = shm.path;
    // nginx's worker runs as an unprivileged user: it must reach the body.
    std::filesystem::permissions(work, std::filesystem::perms(0755));
    for (const char* folder : {"/www", "/target", "/logs"})
        std::filesystem::create_directories(work + folder);

    const long bytes = static_cast<long>(mebibytes) << 20;
    const std::string body = work + "/www/body.bin";
    writeBody(body, bytes);
    std::filesystem::permissions(work + "/www", std::filesystem::perms(0755));
    std::filesystem::permissions(body, std::filesystem::perms(0644));

    std::optional<NginxServer> server;
    try {
        server.emplace(work + "/www");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    const std::string address = server->url("/body.bin");

    Target targets[] = {{"disk", onDisk.path, {}, {}}, {"shm", work + "/target", {}, {}}};
    for (int round = 0; round < rounds && !g_interrupted; ++round)
        for (Target& target : targets)
            runRound(target, self, address, body, work + "/logs", round);
    bool complete = true;
    for (const Target& target : targets)
        complete = report(target, mebibytes) && complete;
    return complete ? 0 : 1;
}

int numberAfter(int& i, int argc, char** argv) {
    if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a number\n", argv[i]);
        std::exit(2);
    }
    return std::atoi(argv[++i]);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--window") == 0)
        return windowRun(argc, argv, argv[2], argv[3]);
    int mebibytes = kDefaultMebibytes;
    int rounds = kDefaultRounds;
    std::string disk = kDefaultDisk;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--mebibytes") == 0)
            mebibytes = numberAfter(i, argc, argv);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = numberAfter(i, argc, argv);
        else if (std::strcmp(argv[i], "--disk") == 0 && i + 1 < argc)
            disk = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--mebibytes N] [--rounds N] [--disk DIRECTORY]\n",
                         argv[0]);
            return 2;
        }
    }
    if (mebibytes < 1 || mebibytes > 2047 || rounds < 1 || rounds > 50) {
        std::fprintf(stderr, "mebibytes 1..2047, rounds 1..50\n");
        return 2;
    }
    return drive(std::filesystem::canonical("/proc/self/exe").string(), mebibytes, rounds, disk);
}
