// platform/thread_priority: hints to the scheduler about background threads.
#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

void yieldToForegroundThreads() {
    // On Linux the nice value belongs to the thread named by its id.
    const long thread = syscall(SYS_gettid);
    if (thread > 0) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(thread), 19);
}

} // namespace platform
