#pragma once

// After a break in the delivered body: the countdown before each attempt,
// told to the window second by second, and the attempts that ask for the
// body again (http/resume.h decides what each answer means).

#include "transfer/client/getcontext.h"
#include "transfer/http/framing.h"
#include "transfer/http/resume.h"
#include "transfer/http/reuse.h"
#include "transfer/memorystream.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

// What carries the body on after a break: the framing of the rest to read,
// and what its answer says of the connection.
struct BodyCarrier {
    FramingDecision rest;
    ReuseFacts reuse;
};

// Waits, connects again to the address that delivered the body and asks for
// it again, until an answer carries the body on; the body's bytes so far
// are those of `stream` from `start`. Returns nothing when the user
// cancelled; fails with the last break's `failure` and the line that says
// why once it gives up, and with the answer's own text when it cannot carry
// the body on.
std::optional<BodyCarrier> recover(GetContext& context, Resumption& resumption,
                                   TMemoryStream& stream, int64_t start,
                                   std::exception_ptr failure);

// The body's bytes are stored again after a break: the wait is over.
void flowing(GetContext& context);

// A steady clock's milliseconds, for the bound on a server that keeps
// breaking.
int64_t steadyNowMs();

// The failure a recovery that gave up leaves with: the last failure's text,
// then the line that says why no more attempts were made.
std::exception_ptr gaveUp(std::exception_ptr last, const std::string& why);
