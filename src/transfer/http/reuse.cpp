#include "transfer/http/reuse.h"

ReuseFacts reuseFactsOf(const ResponseHead& head, const FramingDecision& framing) {
    ReuseFacts facts;
    facts.headComplete = head.complete;
    facts.headAllows = head.allowsReuse();
    facts.framing = framing.framing;
    return facts;
}

bool mayReuse(const ReuseFacts& facts) {
    if (!facts.headComplete || !facts.headAllows || !facts.bodyWhole || !facts.stillOpen)
        return false;
    // A rest that runs until the close was cut at the total by us, not by
    // the server, which may still send.
    return !facts.readToTotal || facts.framing == BodyFraming::Length;
}
