#include "transfer/text/idn.h"

#include "transfer/text/address.h"
#include "transfer/text/failures.h"
#include "transfer/text/textrules.h"

#include <algorithm>
#include <idn2.h>
#include <memory>

namespace {

// Bytes a converted name may not hold (the URL Standard's forbidden domain
// code points): the mapping turns compatibility forms into ASCII, and a
// full-width "／" that became "/" would end the host and start a path.
bool isForbiddenInHost(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f ||
           std::string_view("#%/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

constexpr char kForbiddenByte[] = "string contains a character a host name may not hold";

} // namespace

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
    const std::string_view ascii(converted);
    if (std::any_of(ascii.begin(), ascii.end(), isForbiddenInHost))
        throw EIdInvalidHostName(name, kForbiddenByte);
    return std::string(ascii);
}

std::string networkHostName(std::string_view host) {
    const std::string decoded = percentDecoded(host);
    const bool bracketed = decoded.starts_with('[');
    if (bracketed ? addressLiteralBytes(decoded).size() != 16
                  : std::any_of(decoded.begin(), decoded.end(), isForbiddenInHost))
        throw EIdInvalidHostName(shownInText(decoded), kForbiddenByte);
    return bracketed ? decoded : asciiHostName(decoded);
}

std::string_view withoutTrailingDot(std::string_view host) {
    if (host.ends_with('.'))
        host.remove_suffix(1);
    return host;
}
