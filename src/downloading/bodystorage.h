#pragma once

// The file a downloaded body is received into, in the target directory, and
// the step that gives it the target's name once the body is whole. No Qt.
//
// The file has no name while the body arrives (O_TMPFILE): whatever ends the
// process meanwhile, even SIGKILL or a power cut, leaves the directory as it
// was. Where the file system cannot make such a file, a hidden name
// ".quarrow-N.part" stands in, removed on every way out the process can see:
// Discard, destruction, exit(), and every signal whose default would end the
// process (endingsignals.h).
//
// The body is on the disk before it gets any name (its write-back starts
// while it arrives), and the directory is synced after: a power cut leaves
// the old file or the whole new one, never a name for zeros.
//
// A new file gets the mode 0666 less the umask; a file that was there keeps
// its permission bits, extended attributes and access lists (and, where
// allowed, its owner) and is replaced whole. A symbolic link is followed as
// the kernel follows it, but not another user's link in a sticky directory
// (targetfile.h): the file it names is replaced, the link stays. What is at
// the target is looked at again right before the body takes its place.
//
// Failures throw Exception: "Cannot create file "<full path>". <reason>"
// when the file cannot be made or named (a missing or read-only directory, a
// target that is a directory, an empty or too long file name, a device or
// pipe in the way), and "Stream write error" when bytes cannot be stored (a
// full disk, at the reservation or later, a file size limit, a failed sync).

#include "downloading/targetfile.h"
#include "transfer/memorystream.h"

#include <cstdint>
#include <functional>
#include <string>

// What the file system offers: by default all a storage asks for; a test
// turns either off to force the road taken where it is missing.
struct StorageAbilities {
    bool unnamedFiles = true;
    bool reservation = true;
};

class BodyStorage : public StreamStorage {
  public:
    using Abilities = StorageAbilities;

    // `afterNaming`, a test seam, runs when set right after a hidden name
    // is made and before it is registered, so a test can raise a signal at
    // that moment.
    explicit BodyStorage(const std::string& path, Abilities abilities = {},
                         std::function<void()> afterNaming = {});
    ~BodyStorage() override;
    BodyStorage(const BodyStorage&) = delete;
    BodyStorage& operator=(const BodyStorage&) = delete;

    void Reserve(int64_t length) override;
    void WriteAt(int64_t offset, const char* data, int32_t count) override;
    int32_t ReadAt(int64_t offset, char* data, int32_t count) override;
    void SetLength(int64_t length) override;
    const char* Map(int64_t length) override;

    // Cuts the file to `length` bytes and puts it in place of the target;
    // returns false, the body given up instead, when Abandoned says so.
    bool Commit(int64_t length);
    // Gives up the body: a hidden name goes at once; the bytes stay readable.
    // A failed reservation or write gives it up too.
    void Discard();

    // Runs, when set, every few milliseconds while the disk is waited for
    // (a reservation, a sync), so that the caller's windows go on meanwhile.
    std::function<void()> Pump;
    // Asked, when set, right before the body takes the target's place, after
    // any wait for the disk: the pump may have run the user's Cancel, and a
    // file there must not be replaced after that.
    std::function<bool()> Abandoned;

    // The path it was made for, as given.
    const std::string& Path() const { return m_path; }

  private:
    void unmap();
    void probeLength(int64_t length);
    bool abandoned() const;
    void startWriteBack(int64_t end);
    void syncBody();
    bool settleOnTarget();
    bool linkInPlace();
    bool linkNewName();
    bool replaceTarget(bool onlyNew);
    void runNamingSeam() const;

    std::string m_path;
    std::string m_target;
    // What was at the target when last looked at.
    TargetState m_found;
    Abilities m_abilities;
    std::function<void()> m_afterNaming;
    bool m_unnamed = false;
    bool m_committed = false;
    int m_fd = -1;
    std::string m_temporary;
    int m_slot = -1;
    int64_t m_length = 0;
    // Where the bytes not yet sent to the disk begin.
    int64_t m_writeBackFrom = 0;
    char* m_map = nullptr;
    int64_t m_mapped = 0;
};

// The storage of a stream, when it is a BodyStorage, or nullptr.
BodyStorage* storageOf(const TMemoryStream& stream);

// Gives an empty stream the storage of a body that is to be saved at `path`,
// with its pump (and the seams of BodyStorage's constructor); throws when
// the file cannot be made there.
void attachBodyStorage(TMemoryStream& stream, const std::string& path,
                       std::function<void()> pump = {}, BodyStorage::Abilities abilities = {},
                       std::function<void()> afterNaming = {});

// Saves every byte of the stream (none for no stream) at `path`: its own
// storage is named when it was made for that path; otherwise the bytes go
// to a new file there first. `pump` runs between two blocks of them and
// while the disk is waited for. Returns false, leaving the target as it was,
// when `abandoned` says so before the body takes its place.
bool saveDownload(TMemoryStream* stream, const std::string& path,
                  const std::function<void()>& pump = {},
                  const std::function<bool()>& abandoned = {});

// The path as the failure text names it: absolute, with "." and ".."
// segments and repeated "/" folded away; a trailing "/" stays.
std::string fullPathName(const std::string& path);
