#include "transfer/memorystream.h"
// placeholder until the transfer layer lands
TMemoryStream::~TMemoryStream() = default;
