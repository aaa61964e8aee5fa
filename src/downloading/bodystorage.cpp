#include "downloading/bodystorage.h"

#include "core/exception.h"
#include "downloading/endingsignals.h"
#include "downloading/targetfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <memory>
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
// Looks at a target that keeps changing under the save before giving up.
constexpr int kTargetLooks = 8;
// Bytes written between two starts of their write-back, so the sync at the
// end waits for the last few MiB only.
constexpr int64_t kWriteBackStep = 4 << 20;
// Bytes copied into a new file between two runs of the caller's pump: a
// few milliseconds each, even into a slow page cache.
constexpr int32_t kCopyBlock = 4 << 20;
// How often the messages are processed while the disk is waited for.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

[[noreturn]] void cannotCreate(const std::string& path, int error) {
    throw Exception("Cannot create file \"" + fullPathName(path) + "\". " + std::strerror(error));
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
    throw Exception("Cannot save \"" + fullPathName(path) + "\": " + reason + ".");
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

std::string randomHiddenName(const std::string& directory) {
    static std::mt19937_64 random(
        std::random_device{}() ^
        static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    return directory + "/.quarrow-" + std::to_string(random() % 1000000000000ULL) + ".part";
}

// Tries `make` on fresh hidden names in `directory` until one was free:
// returns the name it made, or an empty one with errno set. `make` returns
// whether it made its name; a failure other than EEXIST ends the search.
std::string makeHiddenName(const std::string& directory,
                           const std::function<bool(const std::string& name)>& make) {
    for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
        std::string name = randomHiddenName(directory);
        if (make(name))
            return name;
        if (errno != EEXIST)
            return {};
    }
    errno = EEXIST;
    return {};
}

// The name under which the kernel links an open file, even an unnamed one.
std::string descriptorPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// Whether an O_TMPFILE failure means the file system (or the kernel) has no
// such files, rather than that no file may be made here.
bool noUnnamedFiles(int error) {
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

bool noReservation(int error) {
    return error == EOPNOTSUPP || error == ENOSYS;
}

// Makes the new name itself durable. Whether it is: false when the sync
// failed; a directory that cannot be opened or a file system that cannot
// sync one has nothing to lose by it.
bool syncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return true;
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return synced;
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

} // namespace

std::string fullPathName(const std::string& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error)
        return path;
    return absolute.lexically_normal().string();
}

BodyStorage* storageOf(const TMemoryStream& stream) {
    return dynamic_cast<BodyStorage*>(stream.Storage());
}

void attachBodyStorage(TMemoryStream& stream, const std::string& path, std::function<void()> pump,
                       BodyStorage::Abilities abilities, std::function<void()> afterNaming) {
    auto storage = std::make_unique<BodyStorage>(path, abilities, std::move(afterNaming));
    storage->Pump = std::move(pump);
    stream.AttachStorage(std::move(storage));
}

bool saveDownload(TMemoryStream* stream, const std::string& path, const std::function<void()>& pump,
                  const std::function<bool()>& abandoned) {
    if (stream)
        stream->Flush();
    const int64_t size = stream ? stream->Size() : 0;
    BodyStorage* own = stream ? storageOf(*stream) : nullptr;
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

BodyStorage::BodyStorage(const std::string& path, Abilities abilities,
                         std::function<void()> afterNaming)
    : m_path(path), m_abilities(abilities), m_afterNaming(std::move(afterNaming)) {
    // Before any file is made: whatever ends the process from here on
    // finds the hidden name registered.
    prepareForEndingSignals();
    // What is there decides the mode of the new file, or refuses the save
    // before any byte arrives: a directory (an empty file name names the
    // directory itself), a device or pipe, which is no file to replace, or a
    // name the file system cannot hold.
    if (path.empty() || path.back() == '/')
        cannotCreate(path, EISDIR);
    if (const int error = resolveTarget(path, m_target); error != 0)
        cannotCreate(path, error);
    if (const int error = inspectTarget(m_target, m_found); error != 0)
        cannotCreate(path, error);
    if (const int error = checkReplaceable(m_target, m_found); error != 0)
        cannotCreate(path, error);
    const std::string directory = directoryOf(m_target);
    if (m_abilities.unnamedFiles) {
        m_fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (m_fd < 0 && !noUnnamedFiles(errno))
            cannotCreate(path, errno);
        m_unnamed = m_fd >= 0;
    }
    if (!m_unnamed) {
        const NamingInProgress naming;
        // A new hidden file, with the mode 0666 less the umask.
        m_temporary = makeHiddenName(directory, [this](const std::string& name) {
            m_fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            return m_fd >= 0;
        });
        if (m_fd < 0)
            cannotCreate(path, errno);
        runNamingSeam();
        m_slot = holdForCleanup(m_temporary);
    }
    if (const int error = takeOverAttributes(m_fd, m_target, m_found); error != 0) {
        Discard();
        // No destructor runs after a throw from here.
        ::close(m_fd);
        m_fd = -1;
        cannotCreate(path, error);
    }
}

void BodyStorage::runNamingSeam() const {
    if (m_afterNaming)
        m_afterNaming();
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
        throw Exception("Cannot save \"" + fullPathName(m_path) + "\": its " +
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
    startWriteBack(offset);
}

// The disk starts on the bytes written up to `end` while the rest arrives:
// the sync before the name then waits only for the tail. Asks for nothing
// to be waited for, and a file system that has no such thing (tmpfs)
// ignores it. (The length may lie far ahead: a reservation sets it.)
void BodyStorage::startWriteBack(int64_t end) {
    if (end - m_writeBackFrom < kWriteBackStep)
        return;
    ::sync_file_range(m_fd, static_cast<off_t>(m_writeBackFrom),
                      static_cast<off_t>(end - m_writeBackFrom), SYNC_FILE_RANGE_WRITE);
    m_writeBackFrom = end;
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
        throw EStreamError();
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

// The body, and what it took over from the file it replaces, on the disk:
// before it has any name a power cut could leave it with.
void BodyStorage::syncBody() {
    if (!whilePumping([this] { return ::fsync(m_fd) == 0; }, Pump))
        writeError();
}

// Looks at the target again right before the body takes its place, after
// any wait for the disk: a file that came, went or changed meanwhile gets
// the checks the start made (a read-only file that appeared is not
// replaced), and the body takes over its owner, mode and attributes. False
// when the body is abandoned meanwhile.
bool BodyStorage::settleOnTarget() {
    for (int look = 0; look < kTargetLooks; ++look) {
        syncBody();
        if (abandoned())
            return false;
        TargetState now;
        int error = inspectTarget(m_target, now);
        if (error == 0)
            error = checkReplaceable(m_target, now);
        if (error != 0)
            cannotCreate(m_path, error);
        if (sameTarget(now, m_found))
            return true;
        if (const int taken = takeOverAttributes(m_fd, m_target, now); taken != 0)
            cannotCreate(m_path, taken);
        m_found = now;
    }
    cannotCreate(m_path, EBUSY);
}

// A new name is linked in one step; a file that is there is replaced by a
// rename, in one step too, so a crash never leaves the old file lost and
// the new one incomplete. Either comes only after the body is on the disk,
// and the directory is synced after it.
bool BodyStorage::linkInPlace() {
    for (int look = 0; look < kTargetLooks; ++look) {
        if (!settleOnTarget())
            return false;
        const bool placed =
            m_found.exists || !m_unnamed ? replaceTarget(!m_found.exists) : linkNewName();
        if (placed) {
            if (!syncDirectory(directoryOf(m_target)))
                writeError();
            return true;
        }
    }
    cannotCreate(m_path, EBUSY);
}

// Links the unnamed body under the target's name; false when a file came
// there just now, which is then looked at like any other.
bool BodyStorage::linkNewName() {
    if (::linkat(AT_FDCWD, descriptorPath(m_fd).c_str(), AT_FDCWD, m_target.c_str(),
                 AT_SYMLINK_FOLLOW) == 0)
        return true;
    if (errno != EEXIST)
        cannotCreate(m_path, errno);
    return false;
}

// Moves the body over the target under a hidden name; with `onlyNew`, false
// when a file came there just now, as for linkNewName.
bool BodyStorage::replaceTarget(bool onlyNew) {
    const std::string directory = directoryOf(m_target);
    // An unnamed body gets a hidden name beside the target first, which the
    // rename then moves over it in one step.
    if (m_temporary.empty()) {
        const NamingInProgress naming;
        const std::string self = descriptorPath(m_fd);
        m_temporary = makeHiddenName(directory, [&self](const std::string& name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
        });
        if (m_temporary.empty())
            cannotCreate(m_path, errno);
        runNamingSeam();
        m_slot = holdForCleanup(m_temporary);
    }
    int renamed = onlyNew ? ::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_target.c_str(),
                                        RENAME_NOREPLACE)
                          : -1;
    if (onlyNew && renamed != 0 && errno == EEXIST)
        return false;
    if (renamed != 0 && ::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        cannotCreate(m_path, errno);
    releaseFromCleanup(m_slot);
    m_slot = -1;
    m_temporary.clear();
    return true;
}
