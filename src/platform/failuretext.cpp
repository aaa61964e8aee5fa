#include "platform/failuretext.h"

std::string failureBoxText(const std::string& message) {
    if (message.empty())
        return message;
    // Compared as an unsigned byte: every byte of a multi-byte UTF-8
    // character lies above 0x7F, so such an ending gains the period as a
    // letter does.
    const auto last = static_cast<unsigned char>(message.back());
    return last > static_cast<unsigned char>('.') ? message + "." : message;
}
