#include "downloading/savefile.h"

#include "platform/exception.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The write goes in blocks of this size with the caller's pump between
// them: a few milliseconds each, even into a slow page cache.
constexpr std::size_t kBlockSize = 4 << 20;
// Attempts at a free temporary name; a clash needs another writer using the
// same random names at the same moment.
constexpr int kTemporaryNameAttempts = 64;

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw Exception("Cannot create file \"" + FullPathName(path) + "\". " + std::strerror(error));
}

[[noreturn]] void writeError() {
    throw Exception("Stream write error");
}

// Closes and removes the temporary file unless it was handed over.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_name.empty())
            ::unlink(m_name.c_str());
    }

    // Creates a new file in `directory` with the mode 0666 less the umask.
    // Returns false with errno set when the directory refuses.
    bool Create(const std::string& directory) {
        std::random_device seed;
        std::mt19937_64 random(
            seed() ^
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            const std::string name =
                directory + "/.quarrow-" + std::to_string(random() % 1000000000000ULL) + ".part";
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                m_fd = fd;
                m_name = name;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        errno = EEXIST;
        return false;
    }

    int Descriptor() const { return m_fd; }
    const std::string& Name() const { return m_name; }

    // Closes the file; false when the close reports a failed write.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

    // The file now lives under another name: nothing to remove any more.
    void Release() { m_name.clear(); }

  private:
    int m_fd = -1;
    std::string m_name;
};

bool writeAll(int fd, const char* data, std::size_t size, const std::function<void()>& pump) {
    while (size > 0) {
        const std::size_t block = size < kBlockSize ? size : kBlockSize;
        const ssize_t written = ::write(fd, data, block);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
        if (pump && size > 0)
            pump();
    }
    return true;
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

void SaveFile(const std::string& path, const char* data, std::size_t size,
              const std::function<void()>& pump) {
    const std::string target = resolvedTarget(path);

    // What was there decides the mode of the new file, or refuses the save
    // before any byte is written: a directory (an empty file name names the
    // directory itself), or a device or pipe, which is no file to replace.
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (target.empty() || target.back() == '/')
        cannotCreate(path, EISDIR);
    if (replacing) {
        if (S_ISDIR(existing.st_mode))
            cannotCreate(path, EISDIR);
        if (!S_ISREG(existing.st_mode))
            cannotCreate(path, EEXIST);
        // A file that we may not write stays as it is, as creating it anew
        // in place would have been refused.
        if (::access(target.c_str(), W_OK) != 0)
            cannotCreate(path, errno);
    }

    const std::string directory = directoryOf(target);
    TemporaryFile temporary;
    if (!temporary.Create(directory))
        cannotCreate(path, errno);
    const int fd = temporary.Descriptor();
    if (replacing) {
        // Owner first: changing it clears set-id bits, which the mode then
        // does not bring back. Only root may give the file away; others keep
        // the owner they are.
        if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        }
        if (::fchmod(fd, existing.st_mode & 0777) != 0)
            cannotCreate(path, errno);
    }
    if (!writeAll(fd, data, size, pump) || ::fsync(fd) != 0 || !temporary.Close())
        writeError();
    if (::rename(temporary.Name().c_str(), target.c_str()) != 0)
        cannotCreate(path, errno);
    temporary.Release();
    syncDirectory(directory);
}
