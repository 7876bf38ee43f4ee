// The host readers behind the memory and processor properties, on texts
// the tests supply.
#include <gtest/gtest.h>

#include <fstream>

#include "winsys/host_info.h"

namespace {

using namespace winsys;
// Checks how text in the format of /proc files becomes memory and processor figures. The first
// tests pass strings straight to memoryStatusFromProc and systemInfoFromProc, which makes odd
// kernels and processors easy to try. The HostInfoSources tests then go through makeHostInfo,
// first with files and functions of their own, then with missing files, and last with the real
// host, where only bounds can be checked.
constexpr std::uint64_t KB = 1024;

// MemAvailable is exactly half of MemTotal, which gives a load of 50. MemFree, Buffers and Cached
// add up to 4200000 kB instead, so using that sum by mistake would be noticed.
const char* kMeminfo =
    "MemTotal:       16318480 kB\n"
    "MemFree:         1000000 kB\n"
    "MemAvailable:    8159240 kB\n"
    "Buffers:          200000 kB\n"
    "Cached:          3000000 kB\n"
    "SwapCached:            0 kB\n"
    "SwapTotal:       2097148 kB\n"
    "SwapFree:        1048574 kB\n";

TEST(HostMemory, FromMeminfo) {
  const auto status = memoryStatusFromProc(kMeminfo, "Name:\tx\nVmSize:\t  102400 kB\n");
  EXPECT_EQ(status.totalPhys, 16318480 * KB);
  EXPECT_EQ(status.availPhys, 8159240 * KB);
  EXPECT_EQ(status.memoryLoad, 50u);
  // The page file figures count physical memory plus swap, both for the total and for what is
  // available.
  EXPECT_EQ(status.totalPageFile, (16318480 + 2097148) * KB);
  EXPECT_EQ(status.availPageFile, (8159240 + 1048574) * KB);
  EXPECT_EQ(status.totalVirtual, 0x7FFE0000u);
  // The process's own VmSize is taken off the fixed address space.
  EXPECT_EQ(status.availVirtual, 0x7FFE0000u - 102400 * KB);
}

TEST(HostMemory, OldKernelWithoutMemAvailable) {
  const auto status = memoryStatusFromProc("MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 100 kB\n", "");
  // Without MemAvailable the sum of free, buffers and cached stands in: 100 + 50 + 100 = 250 of
  // 1000 kB, so 75 percent is in use.
  EXPECT_EQ(status.availPhys, 250 * KB);
  EXPECT_EQ(status.memoryLoad, 75u);
  EXPECT_EQ(status.totalPageFile, 1000 * KB);
  EXPECT_EQ(status.availVirtual, status.totalVirtual);
}

TEST(HostMemory, GarbageGivesZerosAndHugeProcessLeavesNoAddressSpace) {
  // A total of zero must not be divided by when the load is worked out, and a VmSize above the
  // address space has to stop at 0 instead of wrapping around to a huge number.
  const auto status = memoryStatusFromProc("MemTotal: lots\nnonsense\n", "VmSize: 99999999999 kB\n");
  EXPECT_EQ(status.totalPhys, 0u);
  EXPECT_EQ(status.memoryLoad, 0u);
  EXPECT_EQ(status.availVirtual, 0u);
}

TEST(HostMemory, ClampToDword) {
  EXPECT_EQ(clampToDword(0), 0u);
  EXPECT_EQ(clampToDword(0xFFFFFFFFull), 0xFFFFFFFFu);
  EXPECT_EQ(clampToDword(0x100000000ull), 0xFFFFFFFFu);
  // 3 GB is above the signed 32-bit range but still fits a DWORD, so it must come through
  // unchanged.
  EXPECT_EQ(clampToDword(3ull << 30), 0xC0000000u);
}

struct CpuCase {
  const char* name;
  const char* cpuinfo;
  const char* machine;
  long online;
  long pageSize;
  HostSystemInfo expected;
};

class HostProcessor : public ::testing::TestWithParam<CpuCase> {};

TEST_P(HostProcessor, FromCpuinfo) {
  const CpuCase& c = GetParam();
  const HostSystemInfo info = systemInfoFromProc(c.cpuinfo, c.machine, c.online, c.pageSize);
  EXPECT_EQ(info.processorArchitecture, c.expected.processorArchitecture);
  EXPECT_EQ(info.processorLevel, c.expected.processorLevel);
  EXPECT_EQ(info.processorRevision, c.expected.processorRevision);
  EXPECT_EQ(info.processorType, c.expected.processorType);
  EXPECT_EQ(info.numberOfProcessors, c.expected.numberOfProcessors);
  EXPECT_EQ(info.activeProcessorMask, c.expected.activeProcessorMask);
  EXPECT_EQ(info.pageSize, c.expected.pageSize);
  EXPECT_EQ(info.allocationGranularity, c.expected.allocationGranularity);
}

// The two processors differ on purpose, and the first one counts: family 6, model 158 (0x9E) and
// stepping 10 (0x0A) give revision 0x9E0A.
const char* kIntel =
    "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 158\n"
    "model name\t: Intel(R) Core(TM) i7-8700\nstepping\t: 10\n\n"
    "processor\t: 1\nvendor_id\t: GenuineIntel\ncpu family\t: 15\nmodel\t\t: 1\nstepping\t: 1\n";
const char* kAmd = "processor : 0\nvendor_id : AuthenticAMD\ncpu family : 23\nmodel : 113\nstepping : 0\n";
const char* k486 = "processor : 0\ncpu family : 4\nmodel : 8\nstepping : 3\n";
const char* k386 = "processor : 0\ncpu family : 3\nmodel : 0\nstepping : 0\n";
// On ARM the level is the architecture number, and the revision joins variant 1 and revision 4
// into 0x0104.
const char* kArm = "processor : 0\nCPU architecture: 8\nCPU variant : 0x1\nCPU revision : 4\n";

// The expected values are in the order architecture, level, revision, page size, processor mask,
// count, type, granularity. The mask has one bit per processor, so 12 gives 0xFFF, and the count
// stops at 32. An unknown count or page size of -1 becomes 1 and 4096. Granularity is 65536 unless
// the page is larger.
INSTANTIATE_TEST_SUITE_P(
    Hosts, HostProcessor,
    ::testing::Values(
        CpuCase{"IntelPentiumClass", kIntel, "x86_64", 12, 4096, {0, 6, 0x9E0A, 4096, 0xFFF, 12, 586, 65536}},
        CpuCase{"AmdFamily23", kAmd, "x86_64", 1, 4096, {0, 23, 0x7100, 4096, 1, 1, 586, 65536}},
        CpuCase{"Intel486", k486, "i486", 1, 4096, {0, 4, 0x0803, 4096, 1, 1, 486, 65536}},
        CpuCase{"Intel386", k386, "i386", 2, 4096, {0, 3, 0, 4096, 3, 2, 386, 65536}},
        CpuCase{"ManyProcessorsCappedAt32", kAmd, "x86_64", 128, 4096,
                {0, 23, 0x7100, 4096, 0xFFFFFFFFu, 32, 586, 65536}},
        CpuCase{"ExactlyThirtyTwo", kAmd, "x86_64", 32, 4096, {0, 23, 0x7100, 4096, 0xFFFFFFFFu, 32, 586, 65536}},
        CpuCase{"UnknownCountAndPage", kAmd, "x86_64", -1, -1, {0, 23, 0x7100, 4096, 1, 1, 586, 65536}},
        CpuCase{"BigPagesRaiseGranularity", kAmd, "x86_64", 1, 131072, {0, 23, 0x7100, 131072, 1, 1, 586, 131072}},
        CpuCase{"Arm64", kArm, "aarch64", 4, 65536, {12, 8, 0x0104, 65536, 0xF, 4, 0, 65536}},
        CpuCase{"UnknownMachine", kIntel, "riscv64", 2, 4096, {0xFFFF, 0, 0, 4096, 3, 2, 0, 65536}},
        CpuCase{"EmptyCpuinfo", "", "x86_64", 1, 4096, {0, 0, 0, 4096, 1, 1, 0, 65536}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostInfoSources, FilesAndFunctionsAreInjectable) {
  const auto dir = std::filesystem::path(::testing::TempDir());
  // Each stream is a temporary that closes at the end of its statement, so the text is on disk
  // before the host reads it.
  std::ofstream(dir / "meminfo") << kMeminfo;
  std::ofstream(dir / "cpuinfo") << k486;
  std::ofstream(dir / "status") << "VmSize: 0 kB\n";
  HostInfoSources sources;
  sources.meminfoFile = dir / "meminfo";
  sources.cpuinfoFile = dir / "cpuinfo";
  sources.selfStatusFile = dir / "status";
  sources.onlineProcessors = [] { return 3L; };
  sources.pageSize = [] { return 8192L; };
  sources.machine = "i486";
  auto host = makeHostInfo(sources);
  EXPECT_EQ(host->memoryStatus().totalPhys, 16318480 * KB);
  const auto info = host->systemInfo();
  EXPECT_EQ(info.processorType, 486u);
  EXPECT_EQ(info.numberOfProcessors, 3u);
  // Three processors set the three lowest bits.
  EXPECT_EQ(info.activeProcessorMask, 7u);
  EXPECT_EQ(info.pageSize, 8192u);
}

TEST(HostInfoSources, MissingFilesGiveZeros) {
  HostInfoSources sources;
  sources.meminfoFile = "/nonexistent/meminfo";
  sources.cpuinfoFile = "/nonexistent/cpuinfo";
  sources.selfStatusFile = "/nonexistent/status";
  sources.machine = "x86_64";
  auto host = makeHostInfo(sources);
  EXPECT_EQ(host->memoryStatus().totalPhys, 0u);
  EXPECT_EQ(host->systemInfo().processorType, 0u);
}

TEST(HostInfoSources, RealHost) {
  auto host = makeHostInfo();
  const auto memory = host->memoryStatus();
  EXPECT_GT(memory.totalPhys, 0u);
  EXPECT_LE(memory.availPhys, memory.totalPhys);
  EXPECT_LE(memory.memoryLoad, 100u);
  const auto info = host->systemInfo();
  EXPECT_GE(info.numberOfProcessors, 1u);
  EXPECT_GT(info.pageSize, 0u);
}

}  // namespace
