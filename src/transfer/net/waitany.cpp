/*
 * Builds one poll set from the open connections, and skips the poll altogether when one of them
 * already holds input.
 */
#include "transfer/net/waitany.h"

bool addWatched(const std::vector<Connection*>& connections, std::vector<pollfd>& watched) {
    for (const Connection* connection : connections) {
        if (!connection->isOpen())
            continue;
        // Sockets added before this return stay in the list, so after false it may be partly
        // filled.
        if (connection->holdsInput())
            return false;
        watched.push_back({connection->descriptor(), POLLIN, 0});
    }
    return true;
}

void waitForAny(const std::vector<Connection*>& connections, int ms) {
    std::vector<pollfd> watched;
    watched.reserve(connections.size());
    if (!addWatched(connections, watched))
        return;
    // An interrupted wait only ends early; the caller looks again.
    ::poll(watched.data(), watched.size(), ms);
}
