#pragma once

// A real server that a test starts on a temporary folder of files it wrote.

#include "support/nginx_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

// The size of the large file the servers' tests download whole: many
// receive buffers, and several of a TLS record's.
inline constexpr std::size_t kLargeFileSize = 20 * 1024 * 1024;

// Writes `bytes` to the file at `path`, replacing what was there.
inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Tests of downloads from a `Server` serving a temporary root.
template <class Server> class ServedRoot : public testing::Test {
  protected:
    // Writes each file, a name under the root with its bytes, and starts the
    // server on the root; a server that does not start fails the test.
    void serve(std::initializer_list<std::pair<const char*, std::string_view>> files) {
        for (const auto& [name, bytes] : files)
            writeFile(m_root.path() + name, bytes);
        try {
            m_server = std::make_unique<Server>(m_root.path());
        } catch (const std::exception& failure) {
            FAIL() << failure.what();
        }
    }

    TemporaryDirectory m_root;
    std::unique_ptr<Server> m_server;
};
