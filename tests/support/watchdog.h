#pragma once

// What a test leaves behind when it is killed (ctest's time limit sends
// SIGKILL, so no destructor runs): a watchdog process of its own, started at
// the first call, outside the test's process tree, notices the test's end
// and then ends the process groups and removes the directories still handed
// to it. A test that ends normally takes back each one as it cleans it up.

#include <string>
#include <sys/types.h>

namespace watchdog {
void WatchDirectory(const std::string& path);
void ForgetDirectory(const std::string& path);
// `group` is a process group id (a server started with setpgid(0, 0)).
void WatchProcessGroup(pid_t group);
void ForgetProcessGroup(pid_t group);
} // namespace watchdog
