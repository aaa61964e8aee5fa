#pragma once

// The hidden names that stand in for bodies while they arrive, and the
// signals that would end the process with one of them left behind. No Qt.
//
// Every signal whose default action ends the process (and that nothing else
// has taken: an ignored or handled one does not end it, so its file is still
// wanted) is caught once, before the first file is made: the handler removes
// the hidden names, puts the default action back and raises the signal
// again, so the process ends as it would have. It uses only calls that are
// safe in a signal handler. exit() removes them too.

#include <string>

#include <csignal>

// Installs the handlers (once per process) and ignores SIGXFSZ while it is
// at its default: a write past a file size limit (ulimit -f) then fails
// with EFBIG and is reported like any other write error, instead of ending
// the process. Called before any file of a body is made, and by the program
// at start-up.
void prepareForEndingSignals();

// Registers a hidden name to be removed on the way out; returns its slot, or
// -1 when none is free. Called inside a NamingInProgress.
int holdForCleanup(const std::string& path);
// Forgets the name of a slot (-1: none); the file is not touched.
void releaseFromCleanup(int slot);

// Holds the caught signals back in this thread between making or linking a
// hidden name and registering it, so that none comes between the two; a
// handler that runs meanwhile on another thread waits for it (a moment at
// most) before it removes the names.
class NamingInProgress {
  public:
    NamingInProgress();
    ~NamingInProgress();
    NamingInProgress(const NamingInProgress&) = delete;
    NamingInProgress& operator=(const NamingInProgress&) = delete;

  private:
    sigset_t m_previous{};
};
