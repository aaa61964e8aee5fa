#pragma once

// The connection a get's requests go over: which server and proxy it leads
// to, and whether it may carry the next request. It is kept from one
// request to the next, and from one get to the next, when it leads where
// the next request goes and the last answer allowed it (http/reuse.h).

#include "transfer/http/reuse.h"
#include "transfer/net/connection.h"
#include "transfer/proxy/proxy.h"
#include "transfer/text/address.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Link {
  public:
    // Leads the connection to `address` through `proxy`: an open one that
    // leads elsewhere, that may not be reused, or that the server closed
    // meanwhile is closed. A port that is no number fails with
    // EConvertError.
    void aimAt(const HttpAddress& address, std::optional<ProxyAddress> proxy);
    // Opens it, after aimAt, to the address aimed at.
    void open(const HttpAddress& address);
    // Opens `other` to the address aimed at by the same road: the same
    // proxy, the same TLS checks against the same trust store as the link's
    // connection; over TLS it offers to resume a session the server issued
    // on this road since the link's connection was opened.
    void openAnother(Connection& other, const HttpAddress& address) const;
    void close();
    bool isOpen() const { return m_connection.isOpen(); }
    Connection& connection() { return m_connection; }

    // A request goes out: until its answer is read and allows it, the
    // connection carries no other.
    void busy() { m_mayReuse = false; }
    // The answer is read as far as it will be.
    void settle(const ReuseFacts& facts) { m_mayReuse = mayReuse(facts); }
    // At the end of a get: what cannot carry the next request is closed.
    void closeUnlessReusable();

    // The http proxy a plain request is sent to in absolute form; none for
    // a direct request and for one inside a tunnel.
    const ProxyAddress* plainRequestProxy() const;
    int32_t port() const { return m_port; }

  private:
    Connection m_connection;
    // The scheme, host and port the connection is (or was last) made to,
    // and the proxy it goes through; none for a direct one.
    std::string m_host;
    int32_t m_port = 80;
    bool m_secure = false;
    std::optional<ProxyAddress> m_proxy;
    bool m_mayReuse = false;
    // The TLS sessions issued to the link's connection and the further ones
    // opened beside it, for the further ones alone to resume: the link's
    // own connection always makes a full handshake.
    std::shared_ptr<TlsTickets> m_tickets = std::make_shared<TlsTickets>();
};
