#pragma once

// The get: a request for the address, then one for every place a redirect
// names, until a final answer delivers its body or fails the get.

#include "transfer/client/getcontext.h"
#include "transfer/memorystream.h"

#include <string>

void getFollowingRedirects(GetContext& context, const std::string& address, TMemoryStream& stream);
