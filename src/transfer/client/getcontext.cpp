/*
 * Runs the client's message handler between waits; the slice follows a set AntiFreeze even while
 * it is inactive.
 */
#include "transfer/client/getcontext.h"

void GetContext::pump() const {
    const TIdAntiFreeze* antiFreeze = owner.AntiFreeze;
    if (!antiFreeze || !antiFreeze->Active || !antiFreeze->ProcessMessages)
        return;
    antiFreeze->ProcessMessages();
}

int GetContext::sliceMs() const {
    return owner.AntiFreeze ? owner.AntiFreeze->IdleTimeOut : kIdleTimeOutMs;
}
