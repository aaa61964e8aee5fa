/*
 * Forwards the client's calls to one GetContext, kept between gets.
 */
#include "transfer/idhttp.h"

#include "transfer/client/getcontext.h"
#include "transfer/client/redirects.h"

// What stands behind the face is what the parts of a get share.
class TIdHTTP::Impl : public GetContext {
  public:
    using GetContext::GetContext;
};

TIdHTTP::TIdHTTP() : m_impl(std::make_unique<Impl>(*this)) {}

// Defined here, where Impl is complete, as deleting it requires.
TIdHTTP::~TIdHTTP() = default;

void TIdHTTP::Get(const std::string& address, TMemoryStream& stream) {
    getFollowingRedirects(*m_impl, address, stream);
}

void TIdHTTP::Disconnect() {
    m_impl->link.close();
    for (Connection* other : m_impl->others)
        other->close();
    // Marks the closes as a cancel, so the get's loops end instead of treating them as a break to
    // recover from.
    m_impl->disconnected = true;
}

bool TIdHTTP::BodyComplete() const {
    return m_impl->bodyComplete;
}

bool TIdHTTP::Retrying() const {
    return m_impl->retrying;
}
