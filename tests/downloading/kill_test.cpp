// A process receiving a body into its file, ended in the middle of it by
// every way a process ends: the target directory is left exactly as it was.
// On the unnamed road that holds even for SIGKILL; the hidden name that
// stands in where a file system has no unnamed files goes on every way out
// the process can see: exit() and every signal whose default ends a
// process, one row each.

#include "support/file_bytes.h"
#include "support/temporary_directory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Longest wait for the writer to reach the middle of its body, and to end.
constexpr int kHalfwayLimitMs = 20000;
constexpr auto kEndLimit = std::chrono::milliseconds(10000);
// How long a signal that ends nothing is given to show that it does not.
constexpr auto kSurviveTime = std::chrono::milliseconds(300);
// The body: several blocks of write-back, and the middle well inside it.
constexpr int32_t kBodyBytes = 16 << 20;

struct Ending {
    const char* name;
    int signal; // 0: the input closes and the writer calls exit()
};

// Regression: only SIGTERM, SIGINT and SIGHUP removed the hidden name; the
// others below left it with the partial body.
const Ending kEndings[] = {
    {"SIGKILL", SIGKILL},
    {"SIGTERM", SIGTERM},
    {"SIGINT", SIGINT},
    {"SIGHUP", SIGHUP},
    {"SIGQUIT", SIGQUIT},
    {"SIGILL", SIGILL},
    {"SIGTRAP", SIGTRAP},
    {"SIGABRT", SIGABRT},
    {"SIGBUS", SIGBUS},
    {"SIGFPE", SIGFPE},
    {"SIGSEGV", SIGSEGV},
    {"SIGSYS", SIGSYS},
    // A broken pipe or socket: the transfer may ignore it process-wide, and
    // then it ends nothing (the row checks what the writer reports).
    {"SIGPIPE", SIGPIPE},
    {"SIGUSR1", SIGUSR1},
    {"SIGUSR2", SIGUSR2},
    {"SIGALRM", SIGALRM},
    {"SIGXCPU", SIGXCPU},
    {"SIGVTALRM", SIGVTALRM},
    {"SIGPROF", SIGPROF},
    {"SIGIO", SIGIO},
    {"SIGPWR", SIGPWR},
    {"SIGSTKFLT", SIGSTKFLT},
    {"SIGRTMIN", SIGRTMIN},
    {"SIGRTMAX", SIGRTMAX},
    // Ignored where the storage is: a write past a file size limit fails
    // instead of ending the process, and the signal itself ends nothing.
    {"SIGXFSZ", SIGXFSZ},
    {"Exit", 0},
};

// Signals the storage leaves as they are and that do not end the writer.
bool ignoredByTheStorage(int signal) {
    return signal == SIGXFSZ;
}

struct Place {
    const char* name;
    const char* parent;
};

const Place kPlaces[] = {{"Disk", "/tmp"}, {"Tmpfs", "/dev/shm"}};

// The writer's argument naming its road.
struct Road {
    const char* name;
};

const Road kRoads[] = {{"unnamed"}, {"hidden"}};

using Param = std::tuple<Ending, Place, Road>;

void PrintTo(const Ending& ending, std::ostream* out) {
    *out << ending.name;
}

void PrintTo(const Place& place, std::ostream* out) {
    *out << place.name;
}

void PrintTo(const Road& road, std::ostream* out) {
    *out << road.name;
}

std::string paramName(const testing::TestParamInfo<Param>& info) {
    const auto& [ending, place, road] = info.param;
    return std::string(ending.name) + "_On" + place.name + "_" + road.name;
}

// Each name in the directory with its size and mode.
std::map<std::string, std::string> listing(const std::string& directory) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        struct stat status {};
        ::lstat(entry.path().c_str(), &status);
        entries[entry.path().filename().string()] =
            std::to_string(status.st_size) + " bytes, mode " + std::to_string(status.st_mode);
    }
    return entries;
}

// The writer, started with its input and output on pipes; stopped by its
// pid at the end whatever happened.
class Writer {
  public:
    Writer(const std::string& path, const char* road, const char* mode = "halfway") {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        // Every signal at its default and none blocked, whatever this
        // process inherited (nohup ignores SIGHUP, for one).
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t all;
        sigset_t none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        const std::string bytes = std::to_string(kBodyBytes);
        std::string program = STORAGE_WRITER;
        char* argv[] = {program.data(),
                        const_cast<char*>(path.c_str()),
                        const_cast<char*>(bytes.c_str()),
                        const_cast<char*>(road),
                        const_cast<char*>(mode),
                        nullptr};
        if (posix_spawn(&m_pid, argv[0], &actions, &attributes, argv, environ) != 0)
            m_pid = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        ::close(output[1]);
        m_input = input[1];
        m_output = output[0];
    }
    ~Writer() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        closeInput();
        if (m_output >= 0)
            ::close(m_output);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Whether the writer said it is halfway.
    bool WaitHalfway() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHalfwayLimitMs);
        while (m_pid > 0 && m_said.find("halfway\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd watched{m_output, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0)
                continue;
            char bytes[64];
            const ssize_t got = ::read(m_output, bytes, sizeof bytes);
            if (got <= 0)
                return false;
            m_said.append(bytes, static_cast<std::size_t>(got));
        }
        return m_said.find("halfway\n") != std::string::npos;
    }
    // Whether the writer said, on the line that starts with `label`, that
    // the signal was taken before its storage was made.
    bool Said(const std::string& label, int signal) const {
        const auto line = m_said.find(label + ":");
        if (line == std::string::npos)
            return false;
        const std::string rest = m_said.substr(line, m_said.find('\n', line) - line) + " ";
        return rest.find(" " + std::to_string(signal) + " ") != std::string::npos;
    }
    void Signal(int signal) { ::kill(m_pid, signal); }
    void closeInput() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    // The wait status, or -1 when the writer did not end in time.
    int WaitEnd(std::chrono::milliseconds limit = kEndLimit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

  private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    bool m_reaped = false;
    std::string m_said;
};

class EndedInTheMiddle : public testing::TestWithParam<Param> {};

TEST_P(EndedInTheMiddle, LeavesTheDirectoryAsItWas) {
    const auto& [ending, place, road] = GetParam();
    const bool hidden = std::string(road.name) == "hidden";
    TemporaryDirectory directory(place.parent);
    WriteFileBytes(directory / "kept.bin", "the user's own file");
    const auto before = listing(directory.path());

    Writer writer(directory / "kept.bin", road.name);
    ASSERT_TRUE(writer.WaitHalfway()) << "the writer did not reach the middle of its body";
    const auto midway = listing(directory.path());
    if (hidden)
        EXPECT_EQ(midway.size(), before.size() + 1) << "the hidden name stands in";
    else
        EXPECT_EQ(midway, before) << "nothing has a name while the body arrives";

    if (writer.Said("handled elsewhere", ending.signal))
        GTEST_SKIP() << ending.name << " is handled by the writer's runtime (a sanitizer's), "
                     << "which ends the process its own way";
    // A signal that ends nothing leaves the writer to end by exit().
    const bool endsIt = ending.signal != 0 && !writer.Said("ignored", ending.signal) &&
                        !ignoredByTheStorage(ending.signal);
    if (ending.signal != 0)
        writer.Signal(ending.signal);
    if (!endsIt) {
        EXPECT_EQ(writer.WaitEnd(kSurviveTime), -1) << ending.name << " must not end the writer";
        writer.closeInput();
    }
    const int status = writer.WaitEnd();
    ASSERT_NE(status, -1) << "the writer did not end";
    if (endsIt) {
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal)
            << "the signal still ends the process as it would have";
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3);
    }
    EXPECT_EQ(listing(directory.path()), before);
    EXPECT_EQ(ReadFileBytes(directory / "kept.bin"), "the user's own file");
}

// Every ending on every road, but SIGKILL on the hidden one: it gives no
// process a chance to remove a name, which is why the unnamed road exists.
std::vector<Param> endingsOnRoads() {
    std::vector<Param> cases;
    for (const Ending& ending : kEndings)
        for (const Place& place : kPlaces)
            for (const Road& road : kRoads)
                if (ending.signal != SIGKILL || std::string(road.name) != "hidden")
                    cases.emplace_back(ending, place, road);
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedInTheMiddle, testing::ValuesIn(endingsOnRoads()), paramName);

// Regression: a signal between making a hidden name and registering it
// (after the open of the hidden road, after the link of the unnamed road's
// rename) left the name with the body behind it. The test seam raises
// SIGTERM at exactly that moment; the signal waits until the name is
// registered, then removes it.
class SignalledAtNaming : public testing::TestWithParam<std::tuple<Place, Road>> {};

TEST_P(SignalledAtNaming, LeavesTheDirectoryAsItWas) {
    const auto& [place, road] = GetParam();
    TemporaryDirectory directory(place.parent);
    WriteFileBytes(directory / "kept.bin", "the user's own file");
    const auto before = listing(directory.path());

    Writer writer(directory / "kept.bin", road.name, "save-signalled-at-naming");
    const int status = writer.WaitEnd();
    ASSERT_NE(status, -1) << "the writer did not end";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
        << "ended by SIGTERM at the naming, status " << status;
    EXPECT_EQ(listing(directory.path()), before);
    EXPECT_EQ(ReadFileBytes(directory / "kept.bin"), "the user's own file");
}

std::string placeAndRoad(const testing::TestParamInfo<std::tuple<Place, Road>>& info) {
    const auto& [place, road] = info.param;
    return std::string(place.name) + "_" + road.name;
}

INSTANTIATE_TEST_SUITE_P(Roads, SignalledAtNaming,
                         testing::Combine(testing::ValuesIn(kPlaces), testing::ValuesIn(kRoads)),
                         placeAndRoad);

} // namespace
