#pragma once

// Socket failures are shown to the user under the Windows Sockets numbers and
// texts, whatever system we run on: this is the one table of them and the
// mapping of POSIX errno values and resolver results onto it.

#include <string>

// The text shown for a socket error number; empty for a number we have no
// text for.
std::string socketErrorText(int number);

// "Socket Error # <number>\r\n<text>".
std::string socketErrorMessage(int number);

// The socket error number for an errno value of a socket call. A value with
// no counterpart keeps its own number (and so shows no text).
int socketErrorFromErrno(int err);

// The socket error number for a getaddrinfo() result; `err` is errno, read
// when the result is EAI_SYSTEM.
int socketErrorFromResolver(int result, int err);

// Numbers the client itself tests for.
inline constexpr int kWsaAddressNotAvailable = 10049;
inline constexpr int kWsaConnectionAborted = 10053;
inline constexpr int kWsaShutdown = 10058;
inline constexpr int kWsaHostNotFound = 11001;
