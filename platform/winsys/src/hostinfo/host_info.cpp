// Memory and processor facts from /proc and sysconf, shaped as a 32-bit
// Windows system reports them.
#include "winsys/host_info.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>

namespace winsys {
namespace {

// A 32-bit process's user address space on the Windows of this package:
// 2 GB less the 64 KB guard regions at either end.
constexpr std::uint64_t kUserAddressSpace = 0x7FFE0000;
constexpr std::uint32_t kAllocationGranularity = 65536;
constexpr std::uint32_t kMaxProcessors = 32;  // one bit each in the 32-bit mask

// A carriage return is dropped only at the back, where it is left over when a line ends in CR LF.
// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The value of "Key:   value" in a /proc text (first occurrence), or nothing.
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const std::size_t colon = line.find(':');
    // The trimmed key has to match whole, so asking for "model" passes over a "model name" line.
    // Cutting at the first colon keeps later colons in the value.
    if (colon != std::string_view::npos && trim(line.substr(0, colon)) == key) return trim(line.substr(colon + 1));
    start = end + 1;
  }
  return std::nullopt;
}

// Reading stops at the first character that is not a digit, so "16318480 kB" gives 16318480.
// Missing text, text without leading digits and overflow all give nothing, and the callers then
// choose a default.
std::optional<std::uint64_t> number(std::optional<std::string_view> text, int base = 10) {
  if (!text) return std::nullopt;
  std::string_view digits = *text;
  // from_chars takes no 0x prefix: left in place, "0x3" would read as 0.
  if (base == 16 && digits.starts_with("0x")) digits.remove_prefix(2);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end == digits.data()) return std::nullopt;
  return value;
}

// "MemTotal: 16318480 kB" in bytes.
std::optional<std::uint64_t> kilobytes(std::string_view text, std::string_view key) {
  auto value = number(field(text, key));
  if (!value) return std::nullopt;
  // 16318480 kB becomes 16710123520 bytes, which is why the count is 64-bit.
  return *value * 1024;
}

// A file that cannot be opened gives an empty string, so its fields later count as missing instead
// of raising an error.
std::string readText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The first processor's block of /proc/cpuinfo.
std::string_view firstProcessor(std::string_view cpuinfo) {
  const std::size_t blank = cpuinfo.find("\n\n");
  return blank == std::string_view::npos ? cpuinfo : cpuinfo.substr(0, blank);
}

bool isX86(std::string_view machine) {
  return machine == "x86_64" || machine == "amd64" || machine == "i386" || machine == "i486" ||
         machine == "i586" || machine == "i686";
}

// Each query reads its /proc files again, so results follow the current state; only the machine
// name is kept from construction.
class ProcHostInfo final : public HostInfo {
 public:
  explicit ProcHostInfo(HostInfoSources sources) : sources_(std::move(sources)) {
    // A machine name given in the sources wins over uname. If uname fails too, the name stays
    // empty and systemInfoFromProc skips both architecture branches.
    if (sources_.machine.empty()) {
      utsname name{};
      if (::uname(&name) == 0) sources_.machine = name.machine;
    }
  }

  HostMemoryStatus memoryStatus() const override {
    // The temporary texts live until the call returns, which is long enough because the views into
    // them are used only inside it.
    return memoryStatusFromProc(readText(sources_.meminfoFile), readText(sources_.selfStatusFile));
  }

  HostSystemInfo systemInfo() const override {
    // A function supplied in the sources replaces the sysconf call, so the counts can be set
    // without depending on the host.
    const long online = sources_.onlineProcessors ? sources_.onlineProcessors() : ::sysconf(_SC_NPROCESSORS_ONLN);
    const long page = sources_.pageSize ? sources_.pageSize() : ::sysconf(_SC_PAGESIZE);
    return systemInfoFromProc(readText(sources_.cpuinfoFile), sources_.machine, online, page);
  }

 private:
  HostInfoSources sources_;
};

}  // namespace

HostMemoryStatus memoryStatusFromProc(std::string_view meminfo, std::string_view selfStatus) {
  HostMemoryStatus status;
  const std::uint64_t total = kilobytes(meminfo, "MemTotal").value_or(0);
  std::uint64_t avail = 0;
  if (auto available = kilobytes(meminfo, "MemAvailable")) {
    avail = *available;
  } else {  // kernels before 3.14
    avail = kilobytes(meminfo, "MemFree").value_or(0) + kilobytes(meminfo, "Buffers").value_or(0) +
            kilobytes(meminfo, "Cached").value_or(0);
  }
  // Without this cap, a sum above the total would make total - avail wrap around in the load
  // calculation.
  avail = std::min(avail, total);
  const std::uint64_t swapTotal = kilobytes(meminfo, "SwapTotal").value_or(0);
  const std::uint64_t swapFree = std::min(kilobytes(meminfo, "SwapFree").value_or(0), swapTotal);

  status.totalPhys = total;
  status.availPhys = avail;
  // With 16000 in total and 4000 available the load is 12000 * 100 / 16000 = 75. A zero total,
  // from a missing MemTotal, gives 0 instead of a division by zero.
  status.memoryLoad = total ? static_cast<std::uint32_t>((total - avail) * 100 / total) : 0;
  status.totalPageFile = total + swapTotal;
  status.availPageFile = avail + swapFree;
  status.totalVirtual = kUserAddressSpace;
  // A 64-bit host process can map more than the 32-bit space holds; the cap then makes the
  // available part 0 instead of letting it wrap.
  const std::uint64_t used = std::min(kilobytes(selfStatus, "VmSize").value_or(0), kUserAddressSpace);
  status.availVirtual = kUserAddressSpace - used;
  return status;
}

HostSystemInfo systemInfoFromProc(std::string_view cpuinfo, std::string_view machine, long onlineProcessors,
                                  long pageSize) {
  HostSystemInfo info;
  const std::string_view first = firstProcessor(cpuinfo);
  if (isX86(machine)) {
    // A 32-bit Windows on any x86 processor reports the Intel architecture.
    info.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    const std::uint64_t family = number(field(first, "cpu family")).value_or(0);
    // Family 6, model 15, stepping 11 gives level 6 and revision 0x0F0B. Values too large for
    // their byte become 0xFF here, so they cannot spill into the other half.
    const std::uint64_t model = number(field(first, "model")).value_or(0);
    const std::uint64_t stepping = number(field(first, "stepping")).value_or(0);
    info.processorLevel = static_cast<std::uint16_t>(std::min<std::uint64_t>(family, 0xFFFF));
    // Model in the high byte, stepping in the low byte.
    info.processorRevision =
        static_cast<std::uint16_t>((std::min<std::uint64_t>(model, 0xFF) << 8) | std::min<std::uint64_t>(stepping, 0xFF));
    // Families 6, 15 and later all count as Pentium; a family below 3, or a missing one, leaves
    // the type at its default.
    if (family == 3) info.processorType = PROCESSOR_INTEL_386;
    else if (family == 4) info.processorType = PROCESSOR_INTEL_486;
    else if (family >= 5) info.processorType = PROCESSOR_INTEL_PENTIUM;
  } else if (machine == "aarch64" || machine.starts_with("arm")) {
    info.processorArchitecture = machine == "aarch64" ? PROCESSOR_ARCHITECTURE_ARM64 : PROCESSOR_ARCHITECTURE_ARM;
    info.processorLevel = static_cast<std::uint16_t>(number(field(first, "CPU architecture")).value_or(0) & 0xFFFF);
    // The variant is read as hexadecimal and the revision as decimal: variant 0x3 with revision 2
    // gives 0x0302.
    const std::uint64_t variant = number(field(first, "CPU variant"), 16).value_or(0);
    const std::uint64_t revision = number(field(first, "CPU revision")).value_or(0);
    info.processorRevision = static_cast<std::uint16_t>(((variant & 0xFF) << 8) | (revision & 0xFF));
  }
  // sysconf returns -1 on failure, which becomes one processor here; 64 processors become 32.
  const long count = std::clamp<long>(onlineProcessors, 1, kMaxProcessors);
  info.numberOfProcessors = static_cast<std::uint32_t>(count);
  // Shifting a 32-bit value by 32 is undefined, so a full mask is its own case. Four processors
  // give 0xF.
  info.activeProcessorMask = count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  info.pageSize = pageSize > 0 ? static_cast<std::uint32_t>(pageSize) : 4096;
  // A host page larger than 64 KB raises the granularity, so it is not smaller than a page.
  info.allocationGranularity = std::max<std::uint32_t>(kAllocationGranularity, info.pageSize);
  return info;
}

// Saturates instead of cutting off high bits: 6 GB becomes 0xFFFFFFFF, where a plain cast would
// give 2 GB.
std::uint32_t clampToDword(std::uint64_t value) {
  return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

std::unique_ptr<HostInfo> makeHostInfo(HostInfoSources sources) {
  return std::make_unique<ProcHostInfo>(std::move(sources));
}

}  // namespace winsys
