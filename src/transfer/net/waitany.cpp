#include "transfer/net/waitany.h"

#include <poll.h>

void waitForAny(const std::vector<Connection*>& connections, int ms) {
    std::vector<pollfd> watched;
    watched.reserve(connections.size());
    for (const Connection* connection : connections) {
        if (!connection->isOpen())
            continue;
        if (connection->holdsInput())
            return;
        watched.push_back({connection->descriptor(), POLLIN, 0});
    }
    // An interrupted wait only ends early; the caller looks again.
    ::poll(watched.data(), watched.size(), ms);
}
