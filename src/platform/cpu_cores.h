// platform/cpu_cores: how many cores this process may use, counted in one
// place for every pool of threads (particle workers, PNG writers, the
// rasteriser's threads). The count is the CPU affinity mask (what `taskset`,
// a container's cpuset or CI limits it to), capped by a cgroup CPU quota
// where one is set on the process's cgroup or any above it (v2 `cpu.max`,
// v1 `cpu.cfs_quota_us` over `cpu.cfs_period_us`). The machine's online
// count alone oversubscribes such a process.
#pragma once
#include <string>

namespace platform {

struct CoreCount {
    int usable = 1;   // what threads are sized by: at least 1
    int online = 1;   // the machine's cores
    int affinity = 0; // cores in the affinity mask, 0 when it could not be read
    int quota = 0;    // cores the tightest CPU quota admits (rounded up), 0 without one
};

// Counted at the first call, the same for the whole process afterwards.
const CoreCount& usableCoreCount();
inline int usableCores() { return usableCoreCount().usable; }
// Counts now (usableCoreCount keeps the first answer).
CoreCount countCores();
// The software rasteriser sizes its threads by the affinity mask alone: under
// a tighter CPU quota it is given the usable count (LP_NUM_THREADS), unless
// the user set that already. Call before the first GL context.
void shareCoreCountWithRasteriser();

// Cores a quota of `quota` per `period` admits: rounded up, at least 1; 0 when
// there is no quota (negative quota, the v1 form of none) or it makes no sense.
int coresOfQuota(long long quota, long long period);
// The tightest CPU quota, in cores, on the path of the cgroups named by
// `cgroups` (the text of /proc/self/cgroup) under the mounts listed by
// `mountinfo` (the text of /proc/self/mountinfo), from the process's own
// cgroup up to the mount's root; 0 without one.
int cgroupQuotaCores(const std::string& mountinfo, const std::string& cgroups);

} // namespace platform
