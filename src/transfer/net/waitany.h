#pragma once

// The wait of a loop that reads several connections at once: one poll over
// all their sockets, so that none of them waits for another.

#include "transfer/net/connection.h"

#include <vector>

// Waits at most `ms` until one of `connections` can be read (bytes, a
// close or a failure); at once when one holds received bytes already.
// Closed connections are left out. The caller processes messages after it.
void waitForAny(const std::vector<Connection*>& connections, int ms);
