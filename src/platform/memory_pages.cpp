// platform/memory_pages: hints to the kernel about how large tables are paged.
#include "platform/memory_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace platform {

void preferHugePages(void* begin, size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t HugePage = uintptr_t{2} << 20;
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t last = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(HugePage - 1);
    // A refusal (no such pages on this kernel) leaves the ordinary ones: nothing to report.
    if (last > first) (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

} // namespace platform
