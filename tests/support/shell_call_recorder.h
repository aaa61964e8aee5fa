#pragma once

// Receives the desktop shell's opens and program starts, instead of letting
// them reach the desktop, while it lives.

#include "platform/shell.h"

#include <QByteArray>

#include <ostream>
#include <vector>

struct ShellCall {
    // As the file system's bytes: a name that is not UTF-8 stays as it was.
    QByteArray target;
    bool start;
    bool operator==(const ShellCall&) const = default;
};

inline void PrintTo(const ShellCall& call, std::ostream* out) {
    *out << (call.start ? "start " : "open ") << call.target.toStdString();
}

class ShellCallRecorder {
  public:
    ShellCallRecorder() {
        setShellHook([this](const QByteArray& target, bool start) {
            calls.push_back({target, start});
        });
    }
    ~ShellCallRecorder() { setShellHook({}); }
    ShellCallRecorder(const ShellCallRecorder&) = delete;
    ShellCallRecorder& operator=(const ShellCallRecorder&) = delete;

    std::vector<ShellCall> calls;
};
