/*
 * Supplies failure texts: an empty status line still gives a message, and a socket error keeps its
 * number.
 */
#include "transfer/failures.h"

#include "transfer/socketerrors.h"

std::string statusFailureText(std::string statusLine) {
    if (statusLine.empty())
        return "The server's answer has an empty status line.";
    return statusLine;
}

EIdSocketError::EIdSocketError(int number)
    : EIdException(socketErrorMessage(number)), m_number(number) {}
