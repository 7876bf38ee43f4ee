// Memory and processor facts of the host, in the shape the 32-bit Windows
// calls report them (memory status, system information). The readers take
// their inputs from /proc and sysconf by default; tests hand in their own
// texts and numbers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace winsys {

// Byte counts in full width; the 32-bit narrowing is the caller's business
// (see clampToDword).
struct HostMemoryStatus {
  std::uint32_t memoryLoad = 0;      // percent of physical memory in use
  std::uint64_t totalPhys = 0;
  std::uint64_t availPhys = 0;
  std::uint64_t totalPageFile = 0;   // commit limit: memory plus swap
  std::uint64_t availPageFile = 0;
  std::uint64_t totalVirtual = 0;    // user address space of a 32-bit process
  std::uint64_t availVirtual = 0;
};

// Processor architecture codes of the system information.
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_MIPS = 1;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ALPHA = 2;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_PPC = 3;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ARM = 5;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_ARM64 = 12;
inline constexpr std::uint16_t PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

// Processor type codes.
inline constexpr std::uint32_t PROCESSOR_INTEL_386 = 386;
inline constexpr std::uint32_t PROCESSOR_INTEL_486 = 486;
inline constexpr std::uint32_t PROCESSOR_INTEL_PENTIUM = 586;

struct HostSystemInfo {
  std::uint16_t processorArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
  std::uint16_t processorLevel = 0;
  std::uint16_t processorRevision = 0;
  std::uint32_t pageSize = 4096;
  std::uint32_t activeProcessorMask = 0;
  std::uint32_t numberOfProcessors = 0;
  std::uint32_t processorType = 0;
  std::uint32_t allocationGranularity = 65536;
};

// Where the facts come from. Empty members take the host's own.
struct HostInfoSources {
  std::filesystem::path meminfoFile = "/proc/meminfo";
  std::filesystem::path cpuinfoFile = "/proc/cpuinfo";
  std::filesystem::path selfStatusFile = "/proc/self/status";
  std::function<long()> onlineProcessors;   // sysconf(_SC_NPROCESSORS_ONLN)
  std::function<long()> pageSize;           // sysconf(_SC_PAGESIZE)
  std::string machine;                      // uname -m; empty: the host's
};

class HostInfo {
 public:
  virtual ~HostInfo() = default;
  // One read of the memory figures (GlobalMemoryStatus).
  virtual HostMemoryStatus memoryStatus() const = 0;
  // One read of the processor figures (GetSystemInfo).
  virtual HostSystemInfo systemInfo() const = 0;
};

std::unique_ptr<HostInfo> makeHostInfo(HostInfoSources sources = {});

// The parsers behind makeHostInfo, for tests and other readers.
// `selfStatus` is /proc/self/status (VmSize), may be empty.
HostMemoryStatus memoryStatusFromProc(std::string_view meminfo, std::string_view selfStatus);
HostSystemInfo systemInfoFromProc(std::string_view cpuinfo, std::string_view machine,
                                  long onlineProcessors, long pageSize);

// A 32-bit field of the Windows records: figures of 4 GB and more read as
// 0xFFFFFFFF, as the memory status of the NT family reports an overflow.
std::uint32_t clampToDword(std::uint64_t value);

}  // namespace winsys
