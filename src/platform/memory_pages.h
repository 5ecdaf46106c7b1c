// platform/memory_pages: hints to the kernel about how large tables are paged.
#pragma once
#include <cstddef>

namespace platform {

// Asks for the whole 2 MB pages inside [begin, begin + bytes) to be backed by
// huge pages: a table that is written through in full then costs one page
// fault per 2 MB instead of per 4 KB. Only a hint: where the kernel does not
// offer it, nothing changes; the memory's contents never do.
void preferHugePages(void* begin, size_t bytes);

} // namespace platform
