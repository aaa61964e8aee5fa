#include "downloading/bodystorage.h"

#include "core/exception.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Attempts at a free hidden name; a clash needs another writer using the
// same random names at the same moment.
constexpr int kTemporaryNameAttempts = 64;
// Hidden names that the exit paths remove; a run has one download, a test a
// few storages at once.
constexpr int kCleanupSlots = 16;
// Bytes copied into a new file between two runs of the caller's pump: a
// few milliseconds each, even into a slow page cache.
constexpr int32_t kCopyBlock = 4 << 20;
// How often the messages are processed while the disk is waited for.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw Exception("Cannot create file \"" + FullPathName(path) + "\". " + std::strerror(error));
}

[[noreturn]] void writeError() {
    throw Exception("Stream write error");
}

// A body that the place cannot hold, learnt at its reservation, before any
// of it arrives: the text says what is in the way.
[[noreturn]] void cannotHold(const std::string& path, int64_t length, int error) {
    const std::string bytes = std::to_string(length) + " bytes";
    std::string reason;
    if (error == EFBIG)
        reason = "its " + bytes + " are more than the file system there can hold in one file";
    else if (error == ENOSPC)
        reason = "the disk does not have room for its " + bytes;
    else if (error == EDQUOT)
        reason = "the disk quota does not leave room for its " + bytes;
    else
        reason = std::strerror(error);
    throw Exception("Cannot save \"" + FullPathName(path) + "\": " + reason + ".");
}

// The largest file this process may write, or -1 for no limit. A write past
// it would raise SIGXFSZ, which ends the process unless it is ignored.
int64_t fileSizeLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int64_t>::max()))
        return -1;
    return static_cast<int64_t>(limit.rlim_cur);
}

// The file that the path names in the end: a symbolic link is followed, so
// the body replaces the file it points at and keeps the link. A dangling link
// is replaced itself, as there is no file behind it to keep.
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

std::string randomHiddenName(const std::string& directory) {
    static std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return directory + "/.quarrow-" + std::to_string(random() % 1000000000000ULL) + ".part";
}

// Creates a new hidden file in `directory` with the mode 0666 less the
// umask; returns its descriptor and name, or -1 with errno set.
int createNamed(const std::string& directory, std::string& name) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        name = randomHiddenName(directory);
        const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    name.clear();
    errno = EEXIST;
    return -1;
}

// Whether an O_TMPFILE failure means the file system (or the kernel) has no
// such files, rather than that no file may be made here.
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool noReservation(int error) {
    return error == EOPNOTSUPP || error == ENOSYS;
}

void syncDirectory(const std::string& directory) {
    // Makes the new name itself durable; a file system that cannot sync a
    // directory has nothing to lose by it, so the result is not examined.
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::fsync(fd) != 0) {
    }
    ::close(fd);
}

// Runs `work` on a thread of its own and `pump` every few milliseconds until
// it is done, so a slow disk does not freeze the caller's windows.
bool whilePumping(const std::function<bool()>& work, const std::function<void()>& pump) {
    if (!pump)
        return work();
    std::packaged_task<bool()> task(work);
    std::future<bool> result = task.get_future();
    std::thread worker(std::move(task));
    while (result.wait_for(kPumpInterval) != std::future_status::ready)
        pump();
    worker.join();
    return result.get();
}

// The hidden names of the storages alive, kept where a signal handler can
// reach them without locks or allocation.
struct CleanupSlot {
    // 0 free, 1 being filled or emptied, 2 naming a file to remove.
    std::atomic<int> state = 0;
    char path[PATH_MAX] = {};
};
CleanupSlot g_cleanup[kCleanupSlots];
constexpr int kCaughtSignals[] = {SIGTERM, SIGINT, SIGHUP};
struct sigaction g_previous[std::size(kCaughtSignals)];

void removeTemporaries() {
    for (CleanupSlot& slot : g_cleanup)
        if (slot.state.load() == 2)
            ::unlink(slot.path);
}

void onEndingSignal(int signal) {
    const int saved = errno;
    removeTemporaries();
    // The signal then does what it would have done: it ends the process.
    for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i)
        if (kCaughtSignals[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    ::raise(signal);
    errno = saved;
}

// Only signals that would end the process at once are caught: one that is
// ignored or handled elsewhere does not end it, so its file is still wanted.
void catchExitPaths() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(removeTemporaries);
        for (std::size_t i = 0; i < std::size(kCaughtSignals); ++i) {
            struct sigaction current {};
            if (::sigaction(kCaughtSignals[i], nullptr, &current) != 0 ||
                current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO))
                continue;
            struct sigaction handler {};
            handler.sa_handler = onEndingSignal;
            sigemptyset(&handler.sa_mask);
            for (const int other : kCaughtSignals)
                sigaddset(&handler.sa_mask, other);
            ::sigaction(kCaughtSignals[i], &handler, &g_previous[i]);
        }
    });
}

int holdForCleanup(const std::string& path) {
    catchExitPaths();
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

} // namespace

std::string FullPathName(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

StorageAbilities& AssumedAbilities() {
    static StorageAbilities abilities;
    return abilities;
}

BodyStorage* StorageOf(const TMemoryStream& stream) {
    return dynamic_cast<BodyStorage*>(stream.Storage());
}

void AttachBodyStorage(TMemoryStream& stream, const std::string& path, std::function<void()> pump,
                       BodyStorage::Abilities abilities) {
    auto storage = std::make_unique<BodyStorage>(path, abilities);
    storage->Pump = std::move(pump);
    stream.AttachStorage(std::move(storage));
}

bool SaveDownload(TMemoryStream* stream, const std::string& path, const std::function<void()>& pump,
                  const std::function<bool()>& abandoned) {
    if (stream)
        stream->Flush();
    const int64_t size = stream ? stream->Size() : 0;
    BodyStorage* own = stream ? StorageOf(*stream) : nullptr;
    if (own && own->Path() == path) {
        own->Pump = pump;
        own->Abandoned = abandoned;
        return own->Commit(size);
    }
    BodyStorage file(path);
    file.Pump = pump;
    file.Abandoned = abandoned;
    const char* bytes = size > 0 ? static_cast<const TMemoryStream*>(stream)->Memory() : nullptr;
    for (int64_t done = 0; done < size;) {
        const auto block = static_cast<int32_t>(std::min<int64_t>(kCopyBlock, size - done));
        file.WriteAt(done, bytes + done, block);
        done += block;
        if (pump && done < size)
            pump();
    }
    return file.Commit(size);
}

BodyStorage::BodyStorage(const std::string& path, Abilities abilities)
    : m_path(path), m_target(resolvedTarget(path)), m_abilities(abilities) {
    // What is there decides the mode of the new file, or refuses the save
    // before any byte arrives: a directory (an empty file name names the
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
    const std::string directory = directoryOf(m_target);
    if (m_abilities.unnamedFiles) {
        m_fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd < 0 && !noUnnamedFiles(errno))
            cannotCreate(path, errno);
        m_unnamed = m_fd >= 0;
    }
    if (!m_unnamed) {
        m_fd = createNamed(directory, m_temporary);
        if (m_fd < 0)
            cannotCreate(path, errno);
        m_slot = holdForCleanup(m_temporary);
    }
    if (replacing) {
        // Owner first: changing it clears set-id bits, which the mode then
        // does not bring back. Only root may give the file away; others keep
        // the owner they are.
        if (::fchown(m_fd, existing.st_uid, existing.st_gid) != 0) {
        }
        if (::fchmod(m_fd, existing.st_mode & 0777) != 0) {
            const int error = errno;
            Discard();
            // No destructor runs after a throw from here.
            ::close(m_fd);
            m_fd = -1;
            cannotCreate(path, error);
        }
    }
}

BodyStorage::~BodyStorage() {
    Discard();
    unmap();
    if (m_fd >= 0)
        ::close(m_fd);
}

void BodyStorage::Discard() {
    if (m_temporary.empty())
        return;
    ::unlink(m_temporary.c_str());
    releaseFromCleanup(m_slot);
    m_slot = -1;
    m_temporary.clear();
}

void BodyStorage::unmap() {
    if (m_map)
        ::munmap(m_map, static_cast<std::size_t>(m_mapped));
    m_map = nullptr;
    m_mapped = 0;
}

void BodyStorage::Reserve(int64_t length) {
    if (length <= m_length)
        return;
    const int64_t limit = fileSizeLimit();
    if (limit >= 0 && length > limit) {
        Discard();
        throw Exception("Cannot save \"" + FullPathName(m_path) + "\": its " +
                        std::to_string(length) + " bytes are more than this program may write " +
                        "(the file size limit is " + std::to_string(limit) + " bytes).");
    }
    if (!m_abilities.reservation) {
        probeLength(length);
        return;
    }
    // Disk, not memory: the blocks are set aside without being written, so
    // a stalled server after a huge declared length makes nothing resident.
    // On tmpfs that takes a while for a large body: the windows go on.
    int error = 0;
    whilePumping(
        [&] {
            while (::fallocate(m_fd, 0, 0, static_cast<off_t>(length)) != 0)
                if (errno != EINTR) {
                    error = errno;
                    return false;
                }
            return true;
        },
        Pump);
    if (noReservation(error)) {
        m_abilities.reservation = false;
        probeLength(length);
        return;
    }
    if (error != 0) {
        // A body that cannot be stored is never named: nothing is left.
        Discard();
        cannotHold(m_path, length, error);
    }
    m_length = length;
}

// Where nothing can be reserved, the file system's largest file is still
// learnt before the body comes: a sparse file of the length, at once cut
// back, takes no room but fails where the length cannot be (a FAT volume's
// 4 GiB).
void BodyStorage::probeLength(int64_t length) {
    int error = 0;
    while (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        if (errno != EINTR) {
            error = errno;
            break;
        }
    if (error == 0 && ::ftruncate(m_fd, static_cast<off_t>(m_length)) != 0)
        error = errno;
    if (error == EFBIG || error == EINVAL) {
        Discard();
        cannotHold(m_path, length, EFBIG);
    }
}

void BodyStorage::WriteAt(int64_t offset, const char* data, int32_t count) {
    while (count > 0) {
        const ssize_t written =
            ::pwrite(m_fd, data, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            Discard();
            writeError();
        }
        data += written;
        offset += written;
        count -= static_cast<int32_t>(written);
        m_length = std::max(m_length, offset);
    }
}

int32_t BodyStorage::ReadAt(int64_t offset, char* data, int32_t count) {
    int32_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(m_fd, data + done, static_cast<std::size_t>(count - done),
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<int32_t>(got);
    }
    return done;
}

void BodyStorage::SetLength(int64_t length) {
    if (length == m_length)
        return;
    unmap();
    if (::ftruncate(m_fd, static_cast<off_t>(length)) != 0)
        writeError();
    m_length = length;
}

const char* BodyStorage::Map(int64_t length) {
    if (length <= 0)
        return nullptr;
    if (m_map && m_mapped == length)
        return m_map;
    unmap();
    void* view = ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, m_fd, 0);
    if (view == MAP_FAILED)
        throw Exception("Out of memory while expanding memory stream");
    m_map = static_cast<char*>(view);
    m_mapped = length;
    return m_map;
}

bool BodyStorage::Commit(int64_t length) {
    if (m_committed || m_fd < 0)
        writeError();
    try {
        // A reservation may be longer than the body that came.
        SetLength(length);
        if (!linkInPlace()) {
            Discard();
            return false;
        }
    } catch (const Exception&) {
        Discard();
        throw;
    }
    m_committed = true;
    return true;
}

bool BodyStorage::abandoned() const {
    return Abandoned && Abandoned();
}

// A new name is given at once: it needs no sync, as nothing is lost if the
// body is not on the disk yet. A file that is there is replaced by a rename
// only after the body is on the disk, so a crash never leaves the old file
// lost and the new one empty.
bool BodyStorage::linkInPlace() {
    const std::string directory = directoryOf(m_target);
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    const bool replacing = ::access(m_target.c_str(), F_OK) == 0;
    if (abandoned())
        return false;
    if (!replacing && m_unnamed) {
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        // A file that came meanwhile is replaced like any other.
        if (errno != EEXIST)
            cannotCreate(m_path, errno);
    }
    if (replacing || m_unnamed) {
        if (!whilePumping([this] { return ::fsync(m_fd) == 0; }, Pump))
            writeError();
        if (abandoned())
            return false;
    }
    // An unnamed body gets a hidden name beside the target first, which the
    // rename then moves over it in one step.
    for (int attempt = 0; attempt < kTemporaryNameAttempts && m_temporary.empty(); ++attempt) {
        const std::string name = randomHiddenName(directory);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            m_temporary = name;
            m_slot = holdForCleanup(m_temporary);
        } else if (errno != EEXIST) {
            cannotCreate(m_path, errno);
        }
    }
    if (m_temporary.empty())
        cannotCreate(m_path, EEXIST);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        cannotCreate(m_path, errno);
    releaseFromCleanup(m_slot);
    m_slot = -1;
    m_temporary.clear();
    if (replacing || m_unnamed)
        syncDirectory(directory);
    return true;
}
