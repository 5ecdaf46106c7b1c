// platform/thread_priority: hints to the scheduler about background threads.
#pragma once

namespace platform {

// Lowers the calling thread's priority as far as an ordinary user may (nice
// 19): work started ahead of the time it is needed then takes only what the
// threads on the critical path leave, and the full core once they wait for
// it. Only a hint: a refusal changes nothing.
void yieldToForegroundThreads();

} // namespace platform
