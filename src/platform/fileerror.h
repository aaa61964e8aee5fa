#pragma once

#include <string>

// The text a failed directory entry reports for the system's error number
// (an errno value):
//   ENOENT           "File not found"       the directory itself is gone
//   ENOTDIR          "Invalid filename"     a component of the path is missing
//                                           or is not a directory
//   EMFILE, ENFILE   "Too many open files"
//   EACCES, EPERM    "File access denied"
//   anything else    "I/O error N"          N the error number itself
std::string fileErrorText(int error);
