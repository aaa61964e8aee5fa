// Socket failures under their Windows Sockets numbers and texts.

#include "transfer/text/failures.h"
#include "transfer/text/socketerrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <netdb.h>

namespace {

TEST(SocketErrorText, KnownNumbersHaveTheirTexts) {
    EXPECT_EQ(socketErrorText(10004), "Interrupted system call.");
    EXPECT_EQ(socketErrorText(10035), "Operation would block. ");
    EXPECT_EQ(socketErrorText(10054), "Connection reset by peer.");
    EXPECT_EQ(socketErrorText(10061), "Connection refused.");
    EXPECT_EQ(socketErrorText(10066), "Directory not empty");
    EXPECT_EQ(socketErrorText(11001), "Host not found.");
    EXPECT_EQ(socketErrorText(11002), "");
    EXPECT_EQ(socketErrorText(0), "");
}

TEST(SocketErrorMessage, NumberLineBreakText) {
    EXPECT_EQ(socketErrorMessage(10061), "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(socketErrorMessage(12345), "Socket Error # 12345\r\n");
    EXPECT_EQ(EIdSocketError(11001).Message(), "Socket Error # 11001\r\nHost not found.");
    EXPECT_EQ(EIdSocketError(11001).LastError(), 11001);
}

TEST(SocketErrorFromErrno, MapsOntoTheSameMeaning) {
    const std::pair<int, int> cases[] = {
        {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},    {ECONNRESET, 10054},   {EPIPE, 10054},
        {ENETUNREACH, 10051},  {EHOSTUNREACH, 10065}, {ECONNABORTED, 10053}, {ESHUTDOWN, 10058},
        {EADDRINUSE, 10048},   {EMFILE, 10024},       {EINTR, 10004},        {ENOTSOCK, 10038},
        {EBADF, 10009},        {EAGAIN, 10035},       {ENOBUFS, 10055},      {EHOSTDOWN, 10064},
    };
    for (const auto& [err, number] : cases)
        EXPECT_EQ(socketErrorFromErrno(err), number) << "errno " << err;
    EXPECT_EQ(socketErrorFromErrno(EIO), EIO);
}

TEST(SocketErrorFromResolver, UnknownHostIsHostNotFound) {
    EXPECT_EQ(socketErrorFromResolver(EAI_NONAME, 0), 11001);
    EXPECT_EQ(socketErrorFromResolver(EAI_AGAIN, 0), 11001);
    EXPECT_EQ(socketErrorFromResolver(EAI_NODATA, 0), 11001);
    EXPECT_EQ(socketErrorFromResolver(EAI_FAIL, 0), 11003);
    EXPECT_EQ(socketErrorFromResolver(EAI_MEMORY, 0), 10055);
    EXPECT_EQ(socketErrorFromResolver(EAI_SYSTEM, ECONNREFUSED), 10061);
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
