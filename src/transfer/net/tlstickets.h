#pragma once

// TLS sessions that servers issued on verified connections, kept in memory
// so that a further connection to the same server by the same road can
// resume one instead of making a full handshake. A resumed session checks
// no certificate (its own was checked when it was made), so a session is
// only ever offered on the road it came from: the same origin host and
// port, the same name checked and sent in SNI, and the same proxy.

#include "transfer/net/tls.h"
#include "transfer/proxy/proxy.h"
#include "transfer/text/address.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Where a connection's TLS session leads.
struct TlsRoad {
    std::string host; // the origin's host, in lower case
    int32_t port = 0;
    std::string name; // what the certificate is checked for, and SNI
    std::optional<ProxyAddress> proxy;

    bool operator==(const TlsRoad&) const = default;
};

// The road of a connection to `address` on `port` through `proxy`.
TlsRoad tlsRoadOf(const std::optional<ProxyAddress>& proxy, const HttpAddress& address,
                  int32_t port);

class TlsTickets {
  public:
    // The most sessions kept; the oldest goes first.
    static constexpr std::size_t kMostKept = 8;

    // Keeps a session the server at the end of `road` issued.
    void keep(const TlsRoad& road, TlsIssued issued);
    // The newest session kept for `road`, none when there is none. A TLS 1.3
    // ticket is handed out once, as such tickets are meant to be used (a
    // server may take each only once); a TLS 1.2 session stays for others.
    TlsIssued take(const TlsRoad& road);
    void clear() { m_kept.clear(); }

  private:
    struct Kept {
        TlsRoad road;
        TlsIssued issued;
    };
    std::vector<Kept> m_kept; // the oldest first
};
