#pragma once

// One request and the head of its answer: the request built with the
// cookies that go with it, sent over the connection the get's link leads
// to the address, and the head read with the cookies it sets.

#include "transfer/client/getcontext.h"
#include "transfer/http/responsehead.h"
#include "transfer/net/connection.h"

#include <string_view>

// Sends the request for `context.address` (with `extraLines` among its
// header lines) and reads the head of its final answer, each wait for its
// bytes bounded by `limitMs`. A kept connection that the server closed
// while the request was on its way never saw it: the request goes once
// more, on a fresh connection.
ResponseHead exchange(GetContext& context, std::string_view extraLines = {},
                      int limitMs = Connection::kNoLimit);

// Sends the request for `context.address` over `connection`, open already
// to where it goes, and reads the head of its final answer: one more
// connection to the server that delivers a body.
ResponseHead exchangeOver(GetContext& context, Connection& connection, std::string_view extraLines,
                          int limitMs);
