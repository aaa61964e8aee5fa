/*
 * Composes the failure messages that take more than a fixed string. A proxy failure joins the
 * cleaned original cause and a sentence about the proxy with CR LF, so the user reads both.
 */
#include "transfer/text/failures.h"

#include "transfer/text/socketerrors.h"

std::string statusFailureText(std::string statusLine) {
    if (statusLine.empty())
        return "The server's answer has an empty status line.";
    return statusLine;
}

EIdSocketError::EIdSocketError(int number)
    : EIdException(socketErrorMessage(number)), m_number(number) {}

namespace {

std::string proxySideLine(EIdProxyFailure::Side side, const std::string& proxy,
                          const std::string& origin) {
    switch (side) {
    case EIdProxyFailure::Side::Unreachable:
        return "The proxy " + proxy + " cannot be reached.";
    case EIdProxyFailure::Side::Refused:
        return "The proxy " + proxy + " refused to connect to " + origin + ".";
    case EIdProxyFailure::Side::BrokeOff:
    // Both sides share the general sentence after the switch, which also gives a value outside the
    // enumeration a text.
    case EIdProxyFailure::Side::Failed:
        break;
    }
    return "The proxy " + proxy + " failed to connect to " + origin + ".";
}

std::string withoutLoneCarriageReturns(std::string text) {
    // A CR directly before LF survives, so the line break inside a socket error's text stays:
    // "a\rb\r\n" becomes "a b\r\n".
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))
            text[i] = ' ';
    return text;
}

} // namespace

EIdProxyFailure::EIdProxyFailure(const std::string& what, Side side, const std::string& proxy,
                                 const std::string& origin)
    : EIdException(withoutLoneCarriageReturns(what) + "\r\n" + proxySideLine(side, proxy, origin)),
      m_side(side) {}
