/*
 * Keeps issued TLS sessions in a short list, newest at the back, and finds one again by an exact
 * match of its road.
 */
#include "transfer/net/tlstickets.h"

#include "transfer/text/textrules.h"

#include <algorithm>
#include <openssl/ssl.h>

TlsRoad tlsRoadOf(const std::optional<ProxyAddress>& proxy, const HttpAddress& address,
                  int32_t port) {
    return {asciiLowered(address.host), port, address.connectHost(), proxy};
}

void TlsTickets::keep(const TlsRoad& road, TlsIssued issued) {
    if (!issued.session)
        return;
    if (m_kept.size() >= kMostKept)
        m_kept.erase(m_kept.begin());
    m_kept.push_back({road, std::move(issued)});
}

TlsIssued TlsTickets::take(const TlsRoad& road) {
    const auto newest = std::find_if(m_kept.rbegin(), m_kept.rend(),
                                     [&road](const Kept& kept) { return kept.road == road; });
    if (newest == m_kept.rend())
        return {};
    TlsIssued issued = newest->issued;
    // The copy above outlives this erase. A reverse iterator's base() lies one past its element,
    // so next(newest).base() is the element itself.
    if (SSL_SESSION_get_protocol_version(issued.session.get()) >= TLS1_3_VERSION)
        m_kept.erase(std::next(newest).base());
    return issued;
}
