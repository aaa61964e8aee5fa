#pragma once

// Whether a connection may carry the next request once an answer's body has
// been read (or given up on). The one decision; the get loop gathers the
// facts and asks. A connection carries another request only when:
//   - the answer's head arrived whole, and its version and "Connection"
//     headers allow it (ResponseHead::allowsReuse);
//   - its body was read to its end, and the connection is still open after
//     it (a body that runs until the close has closed it);
//   - the body was read by the answer's own framing: the rest of a broken
//     body is read up to its total, and only an answer of declared length
//     is sure to end there.

#include "transfer/http/framing.h"
#include "transfer/http/responsehead.h"

struct ReuseFacts {
    bool headComplete = false;
    bool headAllows = false;
    BodyFraming framing = BodyFraming::Empty; // the answer's own
    // The body was the rest of a broken one, read up to the total the
    // first answer declared, whatever this answer's framing says.
    bool readToTotal = false;
    bool bodyWhole = false;
    bool stillOpen = false;
};

// The facts an answer's head gives; the body's are filled in once it is read.
ReuseFacts reuseFactsOf(const ResponseHead& head, const FramingDecision& framing);

bool mayReuse(const ReuseFacts& facts);
