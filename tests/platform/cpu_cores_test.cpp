// The usable core count: quotas, cgroup folders as the kernel shows them, a
// child under a narrower affinity mask, and a real CPU quota where this
// machine lets the test make one.
#include "platform/cpu_cores.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

TEST(CpuCores, AQuotaAdmitsItsCoresRoundedUp) {
    // A result of 0 means no limit: a negative or zero quota and a zero period all give it. A real
    // quota never rounds down to nothing, so 1/1000000 still counts as 1 core.
    const struct { long long quota, period; int cores; } cases[] = {
        {200000, 100000, 2}, {150000, 100000, 2}, {50000, 100000, 1}, {100000, 100000, 1},
        {1, 1000000, 1},     {-1, 100000, 0},     {0, 100000, 0},     {100000, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::coresOfQuota(c.quota, c.period), c.cores) << c.quota << "/" << c.period;
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next call reads it. The folder must already exist.
void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Makes each folder of a path that starts with "/" and returns the deepest. For "/user/app" the
// first pass cuts at the second slash and makes root + "/user"; the next finds no slash, takes the
// whole path and stops. An existing folder does no harm, since mkdir's result is ignored.
std::string makeFolders(const std::string& root, const std::string& path) {
    std::string at = root;
    size_t from = 0;
    while (from < path.size()) {
        const size_t slash = path.find('/', from + 1);
        at = root + path.substr(0, slash);
        mkdir(at.c_str(), 0755);
        if (slash == std::string::npos) break;
        from = slash;
    }
    return at;
}

// Cgroup folders as files in a scratch folder, under mounts as mountinfo lists them.
TEST(CpuCores, TheTightestQuotaOnTheCgroupsPathCounts) {
    // mkdtemp writes the unique name over the X's, so this must be a writable array.
    char scratch[] = "/tmp/demoplay-cores-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string root = scratch;
    // v2: a quota of 3 above the process's cgroup, none in it.
    const std::string unified = root + "/uni fied";
    mkdir(unified.c_str(), 0755);
    // "max" sets no limit at this level, which leaves the parent's 300000/100000 = 3 to count.
    // This line also makes /user, which the next one writes into.
    writeText(makeFolders(unified, "/user/app") + "/cpu.max", "max 100000\n");
    writeText(unified + "/user/cpu.max", "300000 100000\n");
    // v1: 1.5 cores on the process's own cgroup, under a mount that shows a folder below the hierarchy's root.
    const std::string v1 = root + "/cpu";
    mkdir(v1.c_str(), 0755);
    const std::string job = makeFolders(v1, "/job");
    writeText(job + "/cpu.cfs_quota_us", "150000\n");
    writeText(job + "/cpu.cfs_period_us", "100000\n");
    writeText(v1 + "/cpu.cfs_quota_us", "-1\n");
    writeText(v1 + "/cpu.cfs_period_us", "100000\n");

    // mountinfo writes a space in a path as \040, so the reader has to decode it to find the
    // folder made above.
    const std::string v2Mount = "30 25 0:26 / " + root + "/uni\\040fied rw,nosuid - cgroup2 cgroup2 rw\n";
    // The mount shows /docker/c1 at the cpu folder, so /docker/c1/job is found at cpu/job, where
    // 150000/100000 rounds up to 2.
    const std::string v1Mount = "31 25 0:27 /docker/c1 " + v1 + " rw,nosuid shared:9 - cgroup cgroup rw,cpu,cpuacct\n";
    const std::string other = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                              "32 25 0:28 / " + root + " rw - cgroup cgroup rw,cpuset\n";
    const struct { std::string mounts, cgroups; int cores; const char* what; } cases[] = {
        {other + v2Mount, "0::/user/app\n", 3, "v2, the quota on a parent"},
        {other + v2Mount, "0::/\n", 0, "v2, the root cgroup: no quota"},
        {other + v1Mount, "4:cpuset:/\n3:cpu,cpuacct:/docker/c1/job\n0::/\n", 2, "v1, the mount's root taken off"},
        {other + v1Mount + v2Mount, "3:cpu,cpuacct:/docker/c1/job\n0::/user/app\n", 2, "both: the tighter"},
        {other, "3:cpu,cpuacct:/job\n0::/user/app\n", 0, "no cpu hierarchy mounted"},
        {v1Mount, "3:cpuacct:/docker/c1/job\n", 0, "a hierarchy without the cpu controller"},
        {"", "", 0, "nothing readable"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::cgroupQuotaCores(c.mounts, c.cgroups), c.cores) << c.what;
    std::system(("rm -rf '" + root + "'").c_str());
}

// What a child counts, after `prepare` (run in the child) narrowed what it may use.
template <typename Prepare>
platform::CoreCount countInChild(Prepare prepare) {
    // The work is done in a forked child because a changed mask or cgroup would otherwise stay
    // with the test process and affect later tests.
    int fds[2];
    platform::CoreCount count{};
    if (pipe(fds) != 0) return count;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // _exit skips the exit handlers and stdio buffers inherited from the test runner, which
        // would otherwise run or print twice.
        if (!prepare()) _exit(3);
        const platform::CoreCount inside = platform::countCores();
        _exit(write(fds[1], &inside, sizeof inside) == sizeof inside ? 0 : 4);
    }
    // The parent's write end must be closed before reading, or a child that exits without writing
    // would leave read waiting forever.
    close(fds[1]);
    // A child that failed sends nothing, so the caller sees a zeroed count and its expectations
    // fail.
    if (read(fds[0], &count, sizeof count) != sizeof count) count = platform::CoreCount{};
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return count;
}

// As under `taskset -c 0,1`: the mask, not the machine, sizes the threads.
TEST(CpuCores, ANarrowerAffinityMaskIsWhatCounts) {
    cpu_set_t mine;
    CPU_ZERO(&mine);
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    const platform::CoreCount here = platform::countCores();
    EXPECT_EQ(here.affinity, CPU_COUNT(&mine));
    EXPECT_LE(here.usable, here.online);
    for (int wanted : {1, 2}) {
        if (CPU_COUNT(&mine) < wanted) continue;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        // Picks the lowest CPUs this process may already use: from {2, 5, 7} with two wanted, it
        // takes {2, 5}. Fixed numbers could name CPUs outside the mask.
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < wanted; ++cpu)
            if (CPU_ISSET(cpu, &mine)) {
                CPU_SET(cpu, &narrow);
                ++taken;
            }
        const platform::CoreCount child =
            countInChild([&] { return sched_setaffinity(0, sizeof narrow, &narrow) == 0; });
        EXPECT_EQ(child.affinity, wanted);
        EXPECT_EQ(child.usable, wanted);
        EXPECT_EQ(child.online, here.online) << "the machine is the same";
    }
}

// Also false when the path doesn't exist.
bool canWrite(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

// A real quota of 2 cores on a cgroup of the test's own making, v2 where the
// cpu controller is there, else v1.
TEST(CpuCores, ARealCgroupQuotaCapsTheCount) {
    // The process id keeps test runs at the same time from sharing a cgroup.
    const std::string name = "/demoplay-cores-test-" + std::to_string(getpid());
    std::string folder, quotaFile, quota, member;
    std::ifstream controllers("/sys/fs/cgroup/cgroup.controllers");
    bool unifiedCpu = false;
    // A missing file makes the first read fail, which leaves the v1 branch to be tried.
    for (std::string controller; controllers >> controller;) unifiedCpu = unifiedCpu || controller == "cpu";
    if (unifiedCpu && canWrite("/sys/fs/cgroup")) {
        folder = "/sys/fs/cgroup" + name;
        quotaFile = folder + "/cpu.max";
        quota = "200000 100000";
    } else if (canWrite("/sys/fs/cgroup/cpu")) {
        folder = "/sys/fs/cgroup/cpu" + name;
        quotaFile = folder + "/cpu.cfs_quota_us";
        // Only the quota is written; the period keeps the kernel's default of 100000, giving 2
        // cores.
        quota = "200000";
    } else {
        GTEST_SKIP() << "no cgroup this test may make (needs a writable /sys/fs/cgroup with the cpu controller)";
    }
    if (mkdir(folder.c_str(), 0755) != 0) GTEST_SKIP() << folder << ": cannot make it: " << std::strerror(errno);
    member = folder + "/cgroup.procs";
    if (access(quotaFile.c_str(), W_OK) != 0) {
        // GTEST_SKIP returns from the test, so the folder has to go first.
        rmdir(folder.c_str());
        GTEST_SKIP() << quotaFile << ": not there to set (the cpu controller is not enabled for it)";
    }
    {
        std::ofstream out(quotaFile);
        out << quota << "\n";
    }
    const platform::CoreCount here = platform::countCores();
    // The child joins the cgroup before it counts. The flush makes a refused write show in the
    // stream's state, which then reports failure.
    const platform::CoreCount child = countInChild([&] {
        std::ofstream out(member);
        out << getpid() << "\n";
        out.flush();
        return static_cast<bool>(out);
    });
    // A cgroup can be removed only when no process is in it; countInChild has already waited for
    // the child.
    rmdir(folder.c_str());
    if (here.affinity < 3) GTEST_SKIP() << "a quota of 2 cores shows only where more than 2 may be used";
    EXPECT_EQ(child.quota, 2);
    EXPECT_EQ(child.usable, 2);
}

} // namespace
