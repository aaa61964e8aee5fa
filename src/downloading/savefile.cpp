#include "downloading/savefile.h"

#include "platform/exception.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Writes go in blocks of this size with the caller's pump between them: a
// few milliseconds each, even into a slow page cache.
constexpr std::size_t kBlockSize = 4 << 20;
// The disk is asked to write back every this many bytes, and the block before
// is waited for, so the flush at the end finds little left to do and never
// freezes the windows for long, even on a slow disk.
constexpr std::size_t kWritebackSize = 8 << 20;
// Attempts at a free temporary name; a clash needs another writer using the
// same random names at the same moment.
constexpr int kTemporaryNameAttempts = 64;

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw Exception("Cannot create file \"" + FullPathName(path) + "\". " + std::strerror(error));
}

[[noreturn]] void writeError() {
    throw Exception("Stream write error");
}

// The file that the path names in the end: a symbolic link is followed, so
// the rename replaces the file it points at and keeps the link. A dangling
// link is replaced itself, as there is no file behind it to keep.
std::string resolvedTarget(const std::string& path) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode))
        return path;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return path;
    return resolved;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new file in `directory` with the mode 0666 less the umask;
// returns its descriptor and name, or -1 with errno set.
int createTemporary(const std::string& directory, std::string& name) {
    std::random_device seed;
    std::mt19937_64 random(
        seed() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        name = directory + "/.quarrow-" + std::to_string(random() % 1000000000000ULL) + ".part";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void syncDirectory(const std::string& directory) {
    // Makes the rename itself durable; a file system that cannot sync a
    // directory has nothing to lose by it, so the result is not examined.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0) {
    }
    ::close(fd);
}

} // namespace

std::string FullPathName(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

BodyFile::BodyFile(const std::string& path) : m_path(path), m_target(resolvedTarget(path)) {
    // What is there decides the mode of the new file, or refuses the save
    // before any byte is written: a directory (an empty file name names the
    // directory itself), or a device or pipe, which is no file to replace.
    if (m_target.empty() || m_target.back() == '/')
        cannotCreate(path, EISDIR);
    struct stat existing {};
    const bool replacing = ::stat(m_target.c_str(), &existing) == 0;
    if (replacing) {
        if (S_ISDIR(existing.st_mode))
            cannotCreate(path, EISDIR);
        if (!S_ISREG(existing.st_mode))
            cannotCreate(path, EEXIST);
        // A file that we may not write stays as it is, as creating it anew
        // in place would have been refused. Asked with the identity and the
        // capabilities that the open would use: plain access() answers for
        // the real user, and for root it brings back capabilities that this
        // process may have dropped.
        if (::faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
            cannotCreate(path, errno);
    }
    m_fd = createTemporary(directoryOf(m_target), m_temporary);
    if (m_fd < 0) {
        const int error = errno;
        m_temporary.clear();
        cannotCreate(path, error);
    }
    if (replacing) {
        // Owner first: changing it clears set-id bits, which the mode then
        // does not bring back. Only root may give the file away; others keep
        // the owner they are.
        if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
        }
        if (::fchmod(m_fd, existing.st_mode & 0777) != 0) {
            const int error = errno;
            discard();
            cannotCreate(path, error);
        }
    }
}

BodyFile::~BodyFile() {
    discard();
}

void BodyFile::discard() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.empty())
        ::unlink(m_temporary.c_str());
    m_temporary.clear();
}

void BodyFile::Append(const char* data, std::size_t size, const std::function<void()>& pump) {
    if (m_fd < 0)
        writeError();
    while (size > 0) {
        const std::size_t block = size < kBlockSize ? size : kBlockSize;
        const ssize_t written = ::write(m_fd, data, block);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            writeError();
        data += written;
        size -= static_cast<std::size_t>(written);
        m_size += static_cast<std::size_t>(written);
        if (m_size - m_writebackEnd >= kWritebackSize)
            startWriteback();
        if (pump && size > 0)
            pump();
    }
}

void BodyFile::startWriteback() {
    // Waits for the range started last time, then starts the new one. Only
    // a hint to the kernel: what it refuses, the flush at the end reports.
    if (m_writebackEnd > m_writebackStart)
        ::sync_file_range(m_fd, static_cast<off_t>(m_writebackStart),
                          static_cast<off_t>(m_writebackEnd - m_writebackStart),
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER);
    m_writebackStart = m_writebackEnd;
    m_writebackEnd = m_size;
    ::sync_file_range(m_fd, static_cast<off_t>(m_writebackStart),
                      static_cast<off_t>(m_writebackEnd - m_writebackStart), SYNC_FILE_RANGE_WRITE);
}

void BodyFile::Commit() {
    if (m_fd < 0 || ::fsync(m_fd) != 0)
        writeError();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        writeError();
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        cannotCreate(m_path, errno);
    m_temporary.clear();
    syncDirectory(directoryOf(m_target));
}

void SaveFile(const std::string& path, const char* data, std::size_t size,
              const std::function<void()>& pump) {
    BodyFile file(path);
    file.Append(data, size, pump);
    file.Commit();
}
