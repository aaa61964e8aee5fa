#pragma once

// A body fetched in parts over several connections at once (http/partfetch.h
// decides what each connection does): the link's connection carries the
// first answer on, further ones to the same address by the same road ask
// for other parts, and every part is written at its offset into the one
// storage. All connections are read in the get's own loop, with one wait
// over all their sockets, and messages are processed after every wait;
// while one connection opens and waits for its answer's head, its own waits
// read the others.

#include "transfer/client/getcontext.h"
#include "transfer/http/framing.h"
#include "transfer/http/parts.h"
#include "transfer/http/responsehead.h"
#include "transfer/memorystream.h"

#include <cstdint>
#include <exception>
#include <functional>

struct InParts {
    enum class Outcome {
        Complete,
        Cancelled,
        // The parts cannot make one version of the body (the file changed,
        // or no connection is left to fetch a part): it is to be started
        // again from its first byte over one connection, after `why`.
        OneConnection,
    } outcome;
    // The body's bytes stored from its first one on without a gap.
    int64_t prefix;
    std::exception_ptr why;
};

// Fetches the body announced by `head` (framed by its length) into `stream`
// from `start` on, the stream reserved for it already; `onStored` is told
// the count of all the body's bytes stored after every block. Fails as the
// one-connection body does once the resume rules give up.
InParts receiveInParts(GetContext& context, const ResponseHead& head,
                       const FramingDecision& framing, const PartsBody& body, TMemoryStream& stream,
                       int64_t start, const std::function<void(int64_t)>& onStored);
