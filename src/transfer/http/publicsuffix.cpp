#include "transfer/http/publicsuffix.h"
#include "transfer/text/textrules.h"

#include <libpsl.h>
#include <string>

namespace {

const psl_ctx_t* suffixList() {
    static const psl_ctx_t* const list = [] {
        const psl_ctx_t* latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

} // namespace

bool isPublicSuffix(std::string_view domain) {
    const std::string lowered = asciiLowered(domain);
    const psl_ctx_t* list = suffixList();
    // Without a list nothing can be told apart; every top-level name is one.
    if (!list)
        return lowered.find('.') == std::string::npos;
    return psl_is_public_suffix2(list, lowered.c_str(), PSL_TYPE_ANY) != 0;
}
