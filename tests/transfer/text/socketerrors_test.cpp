// Socket failures under their Windows Sockets numbers and texts: what the
// mapping must keep, checked over every number and errno value.

#include "transfer/text/failures.h"
#include "transfer/text/socketerrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <netdb.h>

namespace {

// The Windows Sockets numbers: 10000 and up for the socket calls, 11000 and
// up for the resolver.
constexpr int kFirstNumber = 10000;
constexpr int kPastLastNumber = 12000;

// The errno values a connection, a send or a receive meets, each a failure
// of its own (EPIPE is ECONNRESET's, below).
constexpr int kSocketErrnos[] = {
    ECONNREFUSED, ETIMEDOUT,  ECONNRESET, ENETUNREACH,   EHOSTUNREACH, ECONNABORTED,
    ESHUTDOWN,    EADDRINUSE, EMFILE,     EINTR,         ENOTSOCK,     EBADF,
    EAGAIN,       ENOBUFS,    EHOSTDOWN,  EADDRNOTAVAIL, EINPROGRESS,
};

// Only Windows Sockets numbers have texts, each its own, on one line (the
// message puts it on the line after the number).
TEST(SocketErrorText, OnlyWindowsSocketsNumbersHaveTextsAndEachItsOwn) {
    std::set<std::string> texts;
    int numbered = 0;
    for (int number = -1; number < kPastLastNumber + 1000; ++number) {
        const std::string text = socketErrorText(number);
        if (text.empty())
            continue;
        ++numbered;
        EXPECT_GE(number, kFirstNumber) << text;
        EXPECT_LT(number, kPastLastNumber) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << number;
        EXPECT_TRUE(texts.insert(text).second) << number << " repeats \"" << text << "\"";
    }
    EXPECT_GT(numbered, 0);
}

// Every errno value maps onto a number that has a text, or keeps its own
// number and shows none; the ones of a connection all have texts, and
// different failures of it read differently.
TEST(SocketErrorFromErrno, MapsOntoANumberWithATextOrKeepsItsOwn) {
    for (int err = 1; err < 256; ++err) {
        const int number = socketErrorFromErrno(err);
        if (number == err) {
            EXPECT_EQ(socketErrorText(number), "") << "errno " << err;
        } else {
            EXPECT_NE(socketErrorText(number), "") << "errno " << err << " -> " << number;
        }
    }
    std::map<std::string, int> readAs;
    for (const int err : kSocketErrnos) {
        const std::string text = socketErrorText(socketErrorFromErrno(err));
        EXPECT_NE(text, "") << "errno " << err;
        const auto [earlier, fresh] = readAs.emplace(text, err);
        EXPECT_TRUE(fresh) << "errno " << err << " reads as errno " << earlier->second;
    }
}

// Values of one meaning share their number: a write into a connection the
// peer reset is that reset, and running out of memory is running out of
// buffers.
TEST(SocketErrorFromErrno, ValuesOfOneMeaningShareANumber) {
    const std::pair<int, int> same[] = {
        {EPIPE, ECONNRESET}, {ENOMEM, ENOBUFS}, {ENFILE, EMFILE}, {EPERM, EACCES}};
    for (const auto& [err, alike] : same)
        EXPECT_EQ(socketErrorFromErrno(err), socketErrorFromErrno(alike)) << "errno " << err;
    EXPECT_EQ(socketErrorFromErrno(ECONNABORTED), kWsaConnectionAborted);
    EXPECT_EQ(socketErrorFromErrno(ESHUTDOWN), kWsaShutdown);
    EXPECT_EQ(socketErrorFromErrno(EADDRNOTAVAIL), kWsaAddressNotAvailable);
}

// "Socket Error # <number>", a line break, and the number's text (none for
// a number without one), for every number, as the failure carries it.
TEST(SocketErrorMessage, IsTheNumberALineBreakAndTheText) {
    for (int number = 0; number < kPastLastNumber; number += number < kFirstNumber ? 997 : 1) {
        const std::string message = socketErrorMessage(number);
        EXPECT_EQ(message,
                  "Socket Error # " + std::to_string(number) + "\r\n" + socketErrorText(number));
        const EIdSocketError failure(number);
        EXPECT_EQ(failure.Message(), message);
        EXPECT_EQ(failure.LastError(), number);
    }
}

// A host the resolver does not find, or cannot ask about, is "not found";
// a system failure of the lookup is that errno's number; the others are
// resolver numbers of their own.
TEST(SocketErrorFromResolver, UnknownHostIsHostNotFoundAndSystemFailuresTheirErrno) {
    for (const int result : {EAI_NONAME, EAI_AGAIN, EAI_NODATA, EAI_ADDRFAMILY})
        EXPECT_EQ(socketErrorFromResolver(result, 0), kWsaHostNotFound) << result;
    EXPECT_NE(socketErrorText(kWsaHostNotFound), "");
    EXPECT_EQ(socketErrorFromResolver(EAI_MEMORY, 0), socketErrorFromErrno(ENOMEM));
    for (int err = 1; err < 256; ++err)
        EXPECT_EQ(socketErrorFromResolver(EAI_SYSTEM, err), socketErrorFromErrno(err)) << err;
    const int failed = socketErrorFromResolver(EAI_FAIL, 0);
    EXPECT_NE(failed, kWsaHostNotFound);
    EXPECT_GE(failed, kWsaHostNotFound);
    EXPECT_LT(failed, kPastLastNumber);
}

TEST(FailureTexts, AreTheseExactly) {
    EXPECT_EQ(EIdConnectTimeout().Message(), "Connect timed out.");
    EXPECT_EQ(EIdConnClosedGracefully().Message(), "Connection Closed Gracefully.");
    EXPECT_EQ(EIdNotConnected().Message(), "Not Connected");
    EXPECT_EQ(EIdReadTimeout().Message(), "Read Timeout");
    EXPECT_EQ(EIdReadLnMaxLineLengthExceeded().Message(), "Max line length exceeded.");
    EXPECT_EQ(EIdTlsUntrusted("self-signed certificate").Message(),
              "The server's certificate is not trusted: self-signed certificate.");
    EXPECT_EQ(EIdTlsWrongHost().Message(), "The server's certificate is for another host name.");
    EXPECT_EQ(EIdTlsFailed("unsupported protocol").Message(),
              "The secure connection to the server failed: unsupported protocol.");
    EXPECT_EQ(EIdUnknownProtocol("ftp").Message(),
              "Unknown protocol \"ftp\": Quarrow downloads http and https addresses.");
    EXPECT_EQ(EIdHTTPProtocolException("").Message(),
              "The server's answer has an empty status line.");
    EXPECT_EQ(EIdInvalidSocket().Message(), "Cannot allocate socket.");
    EXPECT_EQ(EIdCouldNotBindSocket().Message(),
              "Could not bind socket. Address and port are already in use.");
    EXPECT_EQ(EConvertError("8o").Message(), "'8o' is not a valid integer value");
    EXPECT_EQ(EIdHTTPProtocolException("HTTP/1.1 404 Not Found").Message(),
              "HTTP/1.1 404 Not Found");
}

} // namespace
