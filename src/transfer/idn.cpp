#include "transfer/idn.h"

#include "transfer/failures.h"

#include <idn2.h>
#include <memory>

bool hasNonAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return true;
    return false;
}

std::string asciiHostName(std::string_view host) {
    if (!hasNonAscii(host))
        return std::string(host);
    const std::string name(host);
    char* converted = nullptr;
    // Non-transitional processing maps with UTS #46 (letter case, width,
    // compatibility forms) and keeps "ß" and "ς" as the letters they are.
    const int result = idn2_to_ascii_8z(name.c_str(), &converted, IDN2_NONTRANSITIONAL);
    const std::unique_ptr<char, void (*)(void*)> owned(converted, &idn2_free);
    if (result != IDN2_OK || !converted)
        throw EIdInvalidHostName(name, idn2_strerror(result));
    return converted;
}
