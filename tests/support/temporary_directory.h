#pragma once

// A directory of its own for a test, under /tmp (the disk) unless another
// parent is named, removed with everything in it when the object goes, or
// by the watchdog when the test is killed.

#include "support/watchdog.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

class TemporaryDirectory {
  public:
    explicit TemporaryDirectory(const std::string& parent = "/tmp") {
        std::string name = parent + "/quarrow-test-XXXXXX";
        if (::mkdtemp(name.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary directory in " + parent);
        m_path = name;
        watchdog::WatchDirectory(m_path);
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
        watchdog::ForgetDirectory(m_path);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // The names in the directory, hidden ones included: a temporary file
    // left behind shows here.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_path))
            names.insert(entry.path().filename().string());
        return names;
    }

  private:
    std::string m_path;
};
