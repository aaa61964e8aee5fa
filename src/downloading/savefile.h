#pragma once

// Saving a downloaded body without ever destroying what was there: the bytes
// go to a new file beside the target, which replaces the target only once
// every byte is written and flushed to the disk. No Qt here.

#include <cstddef>
#include <functional>
#include <string>

// A body on its way to `path`. Creating it makes the temporary file (or
// refuses); Append adds bytes while they are still warm in the cache, and
// Commit flushes them and puts the file in place of the target. Destroyed
// without Commit, it removes the temporary file and the target stays as it
// was.
//
// A new file gets the mode 0666 less the umask; a file that was there keeps
// its permission bits (and, where allowed, its owner) and is replaced whole.
// A symbolic link is followed: the file it names is replaced, the link stays.
//
// Failures throw Exception: "Cannot create file "<full path>". <reason>"
// when the file cannot be made (a missing or read-only directory, a target
// that is a directory, an empty file name, a device or pipe in the way), and
// "Stream write error" when bytes cannot be written or flushed (a full disk).
class BodyFile {
  public:
    explicit BodyFile(const std::string& path);
    ~BodyFile();
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;

    // Writes in blocks; `pump`, when given, runs between two of them, so a
    // large body does not freeze the caller's windows.
    void Append(const char* data, std::size_t size, const std::function<void()>& pump = {});
    void Commit();

    // The path it was made for, as given.
    const std::string& Path() const { return m_path; }
    // The bytes appended so far.
    std::size_t Size() const { return m_size; }

  private:
    void startWriteback();
    // Closes and removes the temporary file, if any.
    void discard();

    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    int m_fd = -1;
    std::size_t m_size = 0;
    std::size_t m_writebackStart = 0;
    std::size_t m_writebackEnd = 0;
};

// The whole body in one go: a BodyFile appended to and committed.
void SaveFile(const std::string& path, const char* data, std::size_t size,
              const std::function<void()>& pump = {});

// The path as the failure text names it: absolute, with "." and ".."
// segments and repeated "/" folded away; a trailing "/" stays.
std::string FullPathName(const std::string& path);
