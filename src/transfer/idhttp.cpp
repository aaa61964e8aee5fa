/*
 * Get throws at once without touching the stream, Disconnect does nothing, and BodyComplete
 * answers false.
 */
#include "transfer/idhttp.h"
#include "platform/exception.h"
// placeholder until the transfer layer lands
class TIdHTTP::Impl {};
TIdHTTP::TIdHTTP() = default;
TIdHTTP::~TIdHTTP() = default;
void TIdHTTP::Get(const std::string&, TMemoryStream&) {
    throw Exception("not built yet");
}
void TIdHTTP::Disconnect() {}
bool TIdHTTP::BodyComplete() const {
    return false;
}
