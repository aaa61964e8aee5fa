// A process receiving a body into its file, ended in the middle of it by
// every way a process ends: the target directory is left exactly as it was.
// On the unnamed road that holds even for SIGKILL; the hidden name that
// stands in where a file system has no unnamed files goes on every way out
// the process can see.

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
constexpr auto kEndLimit = std::chrono::seconds(10);
// The body: large enough that the middle is met well inside it.
constexpr int32_t kBodyBytes = 64 << 20;

struct Ending {
    const char* name;
    int signal; // 0: the input closes and the writer calls exit()
};

const Ending kEndings[] = {
    {"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}, {"Exit", 0},
};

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
    Writer(const std::string& path, const char* road) {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_adddup2(&actions, output[1], 1);
        const std::string bytes = std::to_string(kBodyBytes);
        std::string program = STORAGE_WRITER;
        char* argv[] = {program.data(), const_cast<char*>(path.c_str()),
                        const_cast<char*>(bytes.c_str()), const_cast<char*>(road), nullptr};
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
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
        std::string said;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kHalfwayLimitMs);
        while (m_pid > 0 && said.find("halfway\n") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd watched{m_output, POLLIN, 0};
            if (::poll(&watched, 1, 100) <= 0)
                continue;
            char bytes[64];
            const ssize_t got = ::read(m_output, bytes, sizeof bytes);
            if (got <= 0)
                return false;
            said.append(bytes, static_cast<std::size_t>(got));
        }
        return said.find("halfway\n") != std::string::npos;
    }
    void Signal(int signal) { ::kill(m_pid, signal); }
    void closeInput() {
        if (m_input >= 0)
            ::close(m_input);
        m_input = -1;
    }
    // The wait status, or -1 when the writer did not end in time.
    int WaitEnd() {
        const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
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

    if (ending.signal != 0)
        writer.Signal(ending.signal);
    else
        writer.closeInput();
    const int status = writer.WaitEnd();
    ASSERT_NE(status, -1) << "the writer did not end";
    if (ending.signal != 0) {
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

} // namespace
