#pragma once

// Fixed figures of the client, and the few of them a test may change.

#include <cstdint>
#include <functional>

// Largest receive call, and largest block of a body stored at once.
inline constexpr int32_t kRecvBufferSize = 32768;
// A connection attempt gives up after this long.
inline constexpr int kConnectLimitMs = 120000;
// Longest wait between two rounds of message processing while connecting.
inline constexpr int kConnectStepMs = 125;
// Longest wait between two rounds of message processing otherwise: the
// anti-freeze's own figure, and the client's when it has no anti-freeze.
inline constexpr int kIdleTimeOutMs = 250;
// A body that can be resumed or started again counts as broken after this
// long without a byte: a dead Wi-Fi or a dropped NAT entry often sends
// nothing at all.
inline constexpr int kStallLimitMs = 60000;
// The unit of the waits between attempts at a broken body: a second.
inline constexpr int kRetryUnitMs = 1000;
// At most this many connections fetch one body at once.
inline constexpr int kMaxBodyConnections = 8;

struct TransferTuning {
    // Largest receive call. A test sets 1 to see every byte arrive alone.
    int32_t recvMax = kRecvBufferSize;
    int connectLimitMs = kConnectLimitMs;
    int stallLimitMs = kStallLimitMs;
    // The waits between attempts are 1, 2, 4, 8 and 16 of these.
    int retryUnitMs = kRetryUnitMs;
    // The most connections one body is fetched over; 1 keeps every body on
    // the connection that announced it.
    int maxConnections = kMaxBodyConnections;
    // Called after every receive call with the bytes that the connection has
    // received so far, and after every send call with the bytes it has sent,
    // so that a test can act at a chosen moment of the exchange.
    std::function<void(int64_t received)> onReceived;
    std::function<void(int64_t sent)> onSent;
};
