// platform/cpu_cores: the affinity mask and the cgroup CPU quota.
#include "platform/cpu_cores.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// A file that cannot be opened gives an empty string, so callers handle a missing file and an
// empty one alike. It is read in chunks until fread returns nothing, because files under /proc do
// not report a usable size beforehand; the loop stops growing the text once it holds 1 MiB.
std::string readSmallFile(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one empty part. A text
// ending in a newline therefore yields a last empty line, which the callers' field checks skip.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (;;) {
        const size_t next = text.find(separator, at);
        parts.push_back(text.substr(at, next == std::string::npos ? std::string::npos : next - at));
        if (next == std::string::npos) return parts;
        at = next + 1;
    }
}

// Compares whole tokens, so "cpu" is found in "cpu,cpuacct" but not in "cpuset" or "cpuacct"
// alone.
bool hasToken(const std::string& list, const char* token) {
    for (const std::string& t : split(list, ',')) if (t == token) return true;
    return false;
}

// mountinfo writes a space, a tab, a newline and a backslash as \040 and so on.
std::string unescapeMountPath(const std::string& path) {
    std::string out;
    for (size_t k = 0; k < path.size(); ++k) {
        // An escape needs three characters after the backslash. Anything shorter, or with a digit
        // outside 0 to 7, is copied as it stands.
        if (path[k] == '\\' && k + 3 < path.size()) {
            const std::string digits = path.substr(k + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::strtol(digits.c_str(), nullptr, 8));
                // Together with the loop's own step this passes all four characters of the escape:
                // "\040" becomes one space (octal 40 is 32).
                k += 3;
                continue;
            }
        }
        out += path[k];
    }
    return out;
}

// The quota set in one cgroup folder, in cores; 0 without one.
int folderQuotaCores(const std::string& folder, bool unified) {
    long long quota = -1, period = 0;
    if (unified) {
        // "max 100000" or "200000 100000".
        std::istringstream in(readSmallFile(folder + "/cpu.max"));
        std::string first;
        // A missing cpu.max gives an empty text, so the extraction fails and the folder counts as
        // having no quota, just as "max" does.
        if (!(in >> first >> period) || first == "max") return 0;
        quota = std::atoll(first.c_str());
    } else {
        const std::string q = readSmallFile(folder + "/cpu.cfs_quota_us"), p = readSmallFile(folder + "/cpu.cfs_period_us");
        if (q.empty() || p.empty()) return 0;
        // The v1 file holds -1 when no quota is set; coresOfQuota turns that into 0.
        quota = std::atoll(q.c_str());
        period = std::atoll(p.c_str());
    }
    return coresOfQuota(quota, period);
}

// The tightest quota from `path` (inside the mount) up to the mount's root.
int quotaOnPath(const std::string& mountPoint, std::string path, bool unified) {
    // 0 stands for "no quota found yet", so it must never enter the minimum, or it would win over
    // every real quota.
    int tightest = 0;
    for (;;) {
        const int cores = folderQuotaCores(mountPoint + path, unified);
        if (cores > 0) tightest = tightest > 0 ? std::min(tightest, cores) : cores;
        // The end test comes after the read, so the mount's root is examined too. For "/a/b" the
        // folders read are "/a/b", "/a" and then the mount point itself.
        if (path.empty() || path == "/") return tightest;
        const size_t slash = path.rfind('/');
        path = slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
    }
}

// Returns 0 when the mask cannot be read. The kernel answers EINVAL when the buffer is smaller
// than its own mask, so the buffer doubles from CPU_SETSIZE up to 65536 cores until the call
// succeeds.
int affinityCores() {
    // Masks of more than CPU_SETSIZE cores need the dynamic form.
    for (int cpus = CPU_SETSIZE; cpus <= 1 << 16; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(static_cast<size_t>(cpus));
        if (!set) return 0;
        // The size in bytes is what the _S macros and the system call work with; it is rounded up
        // to whole mask words.
        const size_t size = CPU_ALLOC_SIZE(static_cast<size_t>(cpus));
        CPU_ZERO_S(size, set);
        const int result = sched_getaffinity(0, size, set);
        const int count = result == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (result == 0) return count;
        // Only EINVAL can be cured by a larger mask; any other error ends the search.
        if (errno != EINVAL) return 0;
    }
    return 0;
}

} // namespace

int coresOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    // Adding period - 1 rounds up: 250000 per 100000 gives 349999 / 100000 = 3 cores. The cap of 1
    // << 20 keeps the result within an int.
    return static_cast<int>(std::min<long long>((quota + period - 1) / period, 1 << 20));
}

int cgroupQuotaCores(const std::string& mountinfo, const std::string& cgroups) {
    // Each cgroup: unified (v2) or the v1 hierarchy that holds the cpu controller, and its path.
    std::string unifiedPath, cpuPath;
    bool haveUnified = false, haveCpu = false;
    for (const std::string& line : split(cgroups, '\n')) {
        // Only the first two colons separate fields, so a path that contains a colon stays whole.
        // "0::/user.slice" has empty controllers and is the unified entry; "4:cpu,cpuacct:/job" is
        // a v1 entry.
        const size_t first = line.find(':'), second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            unifiedPath = path;
            haveUnified = true;
        } else if (hasToken(controllers, "cpu")) {
            cpuPath = path;
            haveCpu = true;
        }
    }
    int tightest = 0;
    for (const std::string& line : split(mountinfo, '\n')) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string f; in >> f;) fields.push_back(f);
        // A mountinfo line has a varying number of optional fields before the lone "-", so the
        // file system type and the super options are found by counting from the dash. Three fields
        // must follow it.
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::string& superOptions = dash[3];
        const bool unified = type == "cgroup2";
        // A mount counts only if the process has a cgroup in that hierarchy. Among v1 mounts, the
        // one with the cpu controller is recognised by its super options.
        if (!(unified && haveUnified) && !(type == "cgroup" && haveCpu && hasToken(superOptions, "cpu"))) continue;
        const std::string root = unescapeMountPath(fields[3]), mountPoint = unescapeMountPath(fields[4]);
        // The path is made relative to what the mount shows: with root "/docker/x", the path
        // "/docker/x/job" becomes "/job", and "/docker/x" becomes empty, which means the mount
        // point itself.
        std::string path = unified ? unifiedPath : cpuPath;
        // Outside a cgroup namespace the mount may show a folder below the hierarchy's root.
        if (root != "/" && path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
        const int cores = quotaOnPath(mountPoint, path == "/" ? std::string() : path, unified);
        if (cores > 0) tightest = tightest > 0 ? std::min(tightest, cores) : cores;
    }
    return tightest;
}

CoreCount countCores() {
    CoreCount count;
    // sysconf returns -1 on failure, which the lower bound turns into 1.
    count.online = std::max(1, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));
    count.affinity = affinityCores();
    count.quota = cgroupQuotaCores(readSmallFile("/proc/self/mountinfo"), readSmallFile("/proc/self/cgroup"));
    // An unreadable mask falls back to the online count; the quota can then only lower the number.
    count.usable = count.affinity > 0 ? count.affinity : count.online;
    if (count.quota > 0) count.usable = std::min(count.usable, count.quota);
    count.usable = std::max(count.usable, 1);
    return count;
}

void shareCoreCountWithRasteriser() {
    const CoreCount& count = usableCoreCount();
    // Nothing is set unless the quota cuts below the mask. An unreadable mask (affinity 0) also
    // ends here, since usable is at least 1.
    if (count.quota <= 0 || count.usable >= count.affinity || std::getenv("LP_NUM_THREADS")) return;
    setenv("LP_NUM_THREADS", std::to_string(count.usable).c_str(), 0);
}

const CoreCount& usableCoreCount() {
    // A function-local static is initialised once even when several threads make the first call
    // together; the others wait for the count.
    static const CoreCount count = countCores();
    return count;
}

} // namespace platform
