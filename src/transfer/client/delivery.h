#pragma once

// The body the get delivers into the stream, inside one work period
// (OnWorkBegin, OnWork for every block stored, OnWorkEnd), however it ends,
// the attempts after a break included.

#include "transfer/client/getcontext.h"
#include "transfer/http/framing.h"
#include "transfer/http/responsehead.h"
#include "transfer/memorystream.h"

// Stores the body of `head` in `stream` from its position on. The work
// period ends after the stream has been cut to what was stored; a failure
// leaves the get after that.
void deliver(GetContext& context, const ResponseHead& head, const FramingDecision& framing,
             TMemoryStream& stream);
