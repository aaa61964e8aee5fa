#pragma once

// What the parts of a get share: the client with its settings and
// handlers, the connection, the cookies, the address asked for now, and
// what the client's face reports.

#include "transfer/client/link.h"
#include "transfer/http/cookies.h"
#include "transfer/idhttp.h"
#include "transfer/text/address.h"

#include <vector>

struct GetContext {
    explicit GetContext(TIdHTTP& client) : owner(client) {}

    // Processes the user interface's messages, when the client has an
    // active anti-freeze.
    void pump() const;
    // The longest wait between two rounds of pump().
    int sliceMs() const;

    TIdHTTP& owner;
    Link link;
    // The further connections that fetch parts of the body beside the
    // link's: a cancel closes them too.
    std::vector<Connection*> others;
    CookieStore cookies;
    HttpAddress address;
    // Disconnect was called during this get: the user cancelled it.
    bool disconnected = false;
    bool bodyComplete = false;
    // The delivered body broke and waits for, or is making, another
    // attempt; it ends when the body's bytes flow again.
    bool retrying = false;
};
