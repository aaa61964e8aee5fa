#include "transfer/client/link.h"

#include "transfer/net/route.h"
#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

void Link::aimAt(const HttpAddress& address, std::optional<ProxyAddress> proxy) {
    const auto port = parseDecimal32(address.portText);
    if (!port)
        throw EConvertError(address.portText);
    const bool secure = address.isSecure();
    if (!equalsNoCase(address.host, m_host) || *port != m_port || secure != m_secure ||
        proxy != m_proxy) {
        close();
        m_tickets->clear();
        m_host = address.host;
        m_port = *port;
        m_secure = secure;
        m_proxy = std::move(proxy);
    }
    if (!m_mayReuse || !m_connection.stillUsable())
        close();
}

void Link::open(const HttpAddress& address) {
    // What was issued on an earlier connection stays with it.
    m_tickets->clear();
    m_connection.shareSessions(m_tickets, tlsRoadOf(m_proxy, address, m_port), false);
    openRoute(m_connection, m_proxy, address, m_port);
}

void Link::openAnother(Connection& other, const HttpAddress& address) const {
    other.shareSessions(m_tickets, tlsRoadOf(m_proxy, address, m_port), true);
    if (std::shared_ptr<TlsContext> context = m_connection.tlsContext())
        other.useTlsContext(std::move(context));
    openRoute(other, m_proxy, address, m_port);
}

void Link::close() {
    m_connection.close();
    m_mayReuse = false;
}

void Link::closeUnlessReusable() {
    if (!m_mayReuse)
        close();
}

const ProxyAddress* Link::plainRequestProxy() const {
    return m_proxy && m_proxy->kind == ProxyKind::Http && !m_secure ? &*m_proxy : nullptr;
}
