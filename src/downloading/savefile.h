#pragma once

// Saving a downloaded body without ever destroying what was there: the bytes
// go to a new file beside the target, which replaces the target only once
// every byte is written and flushed to the disk. No Qt here.

#include <cstddef>
#include <functional>
#include <string>

// Writes `size` bytes from `data` to `path`. A new file gets the mode 0666
// less the umask; a file that was there keeps its permission bits (and, where
// allowed, its owner) and is replaced whole. A symbolic link is followed: the
// file it names is replaced and the link stays.
//
// Throws Exception with "Cannot create file "<full path>". <reason>" when the
// file cannot be made (a missing or read-only directory, a target that is a
// directory, an empty file name), and "Stream write error" when the bytes
// cannot be written or flushed (a full disk). On any failure the target is
// as it was and no temporary file is left behind.
//
// `pump` runs between blocks of the write, so a large body does not freeze
// the caller's windows; it may be empty.
void SaveFile(const std::string& path, const char* data, std::size_t size,
              const std::function<void()>& pump = {});

// The path as the failure text names it: absolute, with "." and ".."
// segments and repeated "/" folded away; a trailing "/" stays.
std::string FullPathName(const std::string& path);
