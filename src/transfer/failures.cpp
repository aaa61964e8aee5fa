#include "transfer/failures.h"

#include "transfer/socketerrors.h"

EIdSocketError::EIdSocketError(int number)
    : EIdException(socketErrorMessage(number)), m_number(number) {}
