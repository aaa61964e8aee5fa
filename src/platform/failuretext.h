#pragma once

#include <string>

// The text the failure box shows for a failure's message: one "." is
// appended when the message is not empty and its last byte's code lies
// above that of "." (0x2E). So "Disk full" gains a period while
// "Host not found.", "Stop!" and "(x)" stay as they are.
std::string failureBoxText(const std::string& message);
