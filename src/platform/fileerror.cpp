/*
 * Maps an errno value to a short fixed text, or to its bare number, so 5 gives "I/O error 5".
 */
#include "platform/fileerror.h"

#include <cerrno>

std::string fileErrorText(int error) {
    switch (error) {
    case ENOENT:
        return "File not found";
    case ENOTDIR:
        return "Invalid filename";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    case EACCES:
    case EPERM:
        return "File access denied";
    default:
        return "I/O error " + std::to_string(error);
    }
}
