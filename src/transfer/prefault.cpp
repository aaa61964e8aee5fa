#include "transfer/prefault.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>
#include <system_error>
#include <unistd.h>

namespace {

// Mapped per call, so a stop request is heard soon.
constexpr std::size_t kStep = 4 * 1024 * 1024;

} // namespace

PagePrefault::PagePrefault(char* begin, std::size_t length) {
    if (length < kPrefaultThreshold)
        return;
    try {
        m_thread = std::thread([this, begin, length] { run(begin, length); });
    } catch (const std::system_error&) {
        // Without a thread the receive calls map the pages themselves.
    }
}

PagePrefault::~PagePrefault() {
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void PagePrefault::run(char* begin, std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + length) & ~(page - 1);
    for (uintptr_t at = first; at < end && !m_stop; at += kStep) {
        // A kernel without this advice refuses it; then there is nothing to do.
        if (::madvise(reinterpret_cast<void*>(at), std::min<uintptr_t>(kStep, end - at),
                      MADV_POPULATE_WRITE) != 0)
            return;
    }
#else
    (void)begin;
    (void)length;
#endif
}
