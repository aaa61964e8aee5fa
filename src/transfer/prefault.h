#pragma once

// Maps the pages of a large, freshly reserved body ahead of the receiver.
//
// A page of new memory is mapped on its first write; when that write is the
// kernel copying received bytes, every 4 KiB of the body pays a page fault
// inside the receive call, which costs more than the copy itself. Mapping
// the pages in bulk on a thread of its own, while the user-interface thread
// receives, takes that cost off the receiving path. Mapping never changes
// what the memory holds, so the two threads need nothing between them.

#include <atomic>
#include <cstddef>
#include <thread>

class PagePrefault {
  public:
    // Starts for ranges of kPrefaultThreshold bytes or more; smaller ones
    // are not worth a thread.
    PagePrefault(char* begin, std::size_t length);
    // Stops the mapping where it stands and waits for the thread.
    ~PagePrefault();
    PagePrefault(const PagePrefault&) = delete;
    PagePrefault& operator=(const PagePrefault&) = delete;

  private:
    void run(char* begin, std::size_t length);

    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

inline constexpr std::size_t kPrefaultThreshold = 8 * 1024 * 1024;
