// TKel_API: names, directories, times, drives, the operating-system
// version with the registered owner, memory and processors, and the folder
// browser. The machine answers what Windows would; the host answers what
// Linux has for real (memory, processors).
#include "commands/kel_api.h"

#include <cctype>

#include "winsys/registry.h"

namespace tarvex {
namespace {

constexpr std::size_t kMaxUserName = 20;
constexpr std::size_t kMaxComputerName = 15;
constexpr std::size_t kMaxPath = 260;  // MAX_PATH characters before the NUL
constexpr std::size_t kMaxCsdVersion = 128;

std::string limited(std::string text, std::size_t maxLength) {
  // The system call fails on a buffer that is too small: empty text.
  return text.size() > maxLength ? std::string() : text;
}

}  // namespace

TKel_API::TKel_API(winsys::Machine& machine, winsys::UiHost& ui, std::string programFileName,
                   KelApiEnvironment environment)
    : machine_(machine), ui_(ui), programFileName_(std::move(programFileName)), env_(std::move(environment)) {
  if (!env_.hostInfo) env_.hostInfo = winsys::makeHostInfo();
  // Create: File_Filename := the program's own file, which reads its version
  // information (running ReadVersionInfo a second time would give the same).
  setFile_Filename(programFileName_);
}

TKel_API::~TKel_API() = default;

// --- folder browser ------------------------------------------------------------

void TKel_API::setRoot(TRootID root) {
  root_ = root;
  BrowseForFolder();
}

void TKel_API::BrowseForFolder() {
  const std::optional<std::string> located = machine_.specialFolder(csidlOf(root_));
  std::optional<std::string> chosen;
  if (showBox_) {
    // The user-interface host speaks UTF-8; the component keeps text in the
    // machine's code page. A folder whose name the code page cannot hold
    // cannot be handed to the script: it counts as no choice.
    const std::string title = machine_.toUtf8(title_).value_or(title_);
    const std::string start = located ? machine_.toUtf8(*located).value_or(*located) : std::string();
    if (auto answer = ui_.browseForFolder(title, start, options_)) chosen = machine_.fromUtf8(*answer);
  } else {
    chosen = located;
  }
  // Cancelled, missing on this system, or a virtual folder: no path.
  path_ = chosen.value_or(std::string());
}

// --- names, directories, times, drives -------------------------------------------

std::string TKel_API::UserName() const { return limited(machine_.userName(), kMaxUserName); }

std::string TKel_API::ComputerName() const { return limited(machine_.computerName(), kMaxComputerName); }

std::string TKel_API::WindowsDirectory() const { return limited(machine_.windowsDirectory(), kMaxPath); }

std::string TKel_API::SystemDirectory() const { return limited(machine_.systemDirectory(), kMaxPath); }

std::chrono::system_clock::time_point TKel_API::now() const {
  return env_.clock ? env_.clock() : std::chrono::system_clock::now();
}

std::string TKel_API::SystemTime() const {
  const std::time_t t = std::chrono::system_clock::to_time_t(now());
  std::tm utc{};
  if (!gmtime_r(&t, &utc)) return {};
  return dateTimeText(utc);
}

std::string TKel_API::LocalTime() const {
  const std::time_t t = std::chrono::system_clock::to_time_t(now());
  std::tm local{};
  if (!localtime_r(&t, &local)) return {};
  return dateTimeText(local);
}

std::string TKel_API::CurrentDirectory() const {
  return limited(env_.currentDirectory ? env_.currentDirectory() : machine_.currentDirectory(), kMaxPath);
}

std::string TKel_API::TempPath() const {
  std::string path = limited(machine_.tempDirectory(), kMaxPath);
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

std::string TKel_API::LogicalDrives() const { return machine_.logicalDrives(); }

std::uint32_t TKel_API::DriveType(char letter) const {
  const unsigned char c = static_cast<unsigned char>(letter);
  if (!std::isalpha(c)) return static_cast<std::uint32_t>(winsys::DriveType::NoRootDir);
  return static_cast<std::uint32_t>(machine_.driveType(static_cast<char>(std::toupper(c))));
}

// --- operating system ------------------------------------------------------------

OsVersionTexts describeOsVersion(const winsys::OsVersion& version) {
  OsVersionTexts texts;
  texts.platformId = std::to_string(version.platformId);
  switch (version.platformId) {
    case winsys::VER_PLATFORM_WIN32s: texts.osName = "Win32s"; break;
    case winsys::VER_PLATFORM_WIN32_WINDOWS:
      texts.osName = version.major == 4 && version.minor > 0 ? "Win98" : "Win95";
      break;
    case winsys::VER_PLATFORM_WIN32_NT: texts.osName = "NT" + std::to_string(version.major); break;
    default: break;  // an unknown platform has no name
  }
  texts.majorVersion = std::to_string(version.major);
  texts.minorVersion = std::to_string(version.minor);
  // The whole field as the system fills it: on the 95 family its high word
  // holds the major and minor version.
  texts.buildNumber = std::to_string(version.buildNumber);
  texts.csdVersion = version.csdVersion.substr(0, kMaxCsdVersion);
  texts.text = texts.osName + " Version " + texts.majorVersion + "." + texts.minorVersion + " (Build " +
               texts.buildNumber + ": " + texts.csdVersion + ")";
  return texts;
}

std::string TKel_API::OSVersion() {
  OsVersionTexts texts = describeOsVersion(machine_.osVersion());
  osName_ = std::move(texts.osName);
  majorVersion_ = std::move(texts.majorVersion);
  minorVersion_ = std::move(texts.minorVersion);
  buildNumber_ = std::move(texts.buildNumber);
  csdVersion_ = std::move(texts.csdVersion);
  platformId_ = std::move(texts.platformId);
  readRegisteredOwner();
  return texts.text;
}

void TKel_API::readRegisteredOwner() {
  winsys::Registry& registry = machine_.registry();
  regUserName_.clear();
  regCompanyName_.clear();
  winsys::HKEY raw = 0;
  // Opened for writing, so created when missing; a user who may not create
  // it still reads it.
  if (registry.createKey(winsys::HKEY_CURRENT_USER, "SOFTWARE\\MICROSOFT\\MS SETUP (ACME)",
                         winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_ALL_ACCESS, &raw) != winsys::ERROR_SUCCESS &&
      registry.openKey(winsys::HKEY_CURRENT_USER, "SOFTWARE\\MICROSOFT\\MS SETUP (ACME)", winsys::KEY_READ,
                       &raw) != winsys::ERROR_SUCCESS)
    return;
  winsys::RegKey setup(registry, raw);
  winsys::HKEY rawInfo = 0;
  if (registry.openKey(setup.get(), "USER INFO", winsys::KEY_READ, &rawInfo) != winsys::ERROR_SUCCESS) return;
  winsys::RegKey userInfo(registry, rawInfo);
  auto readString = [&](std::string_view name) {
    winsys::RegValue value;
    if (registry.queryValue(userInfo.get(), name, &value) != winsys::ERROR_SUCCESS) return std::string();
    if (value.type != winsys::REG_SZ && value.type != winsys::REG_EXPAND_SZ) return std::string();
    return winsys::regValueAsString(value);
  };
  regUserName_ = readString("DefName");
  regCompanyName_ = readString("DefCompany");
}

// --- memory and processors ---------------------------------------------------------

std::int32_t TKel_API::memoryField(int index) const {
  const winsys::HostMemoryStatus status = env_.hostInfo->memoryStatus();
  std::uint64_t value = 0;
  switch (index) {
    case 1: value = status.memoryLoad; break;
    case 2: value = status.totalPhys; break;
    case 3: value = status.availPhys; break;
    case 4: value = status.totalPageFile; break;
    case 5: value = status.availPageFile; break;
    case 6: value = status.totalVirtual; break;
    case 7: value = status.availVirtual; break;
    default: return 0;
  }
  // The record's fields are 32 bits wide; the property is a signed integer,
  // so figures from 2 GB on read negative.
  return static_cast<std::int32_t>(winsys::clampToDword(value));
}

std::uint16_t TKel_API::processorField16(int index) const {
  const winsys::HostSystemInfo info = env_.hostInfo->systemInfo();
  switch (index) {
    case 1: return info.processorArchitecture;
    case 2: return info.processorLevel;
    case 3: return info.processorRevision;
    default: return 0;
  }
}

std::int32_t TKel_API::processorField32(int index) const {
  const winsys::HostSystemInfo info = env_.hostInfo->systemInfo();
  std::uint32_t value = 0;
  switch (index) {
    case 1: value = info.pageSize; break;
    case 2: value = info.activeProcessorMask; break;
    case 3: value = info.numberOfProcessors; break;
    case 4: value = info.processorType; break;
    case 5: value = info.allocationGranularity; break;
    default: break;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace tarvex
