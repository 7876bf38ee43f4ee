// Finding the host file that a Windows program name stands for.
#include <cctype>
#include <cstdlib>
#include <system_error>
#include <unistd.h>

#include "machine/codepage.h"
#include "machine/machine_impl.h"
#include "winsys/privileges.h"

namespace winsys {
namespace fs = std::filesystem;

fs::path toolsDirectory() {
  // A program with raised privileges ignores WINSYS_TOOLS_DIR and its own
  // folder alike: both are chosen by whoever started it.
  const bool raised = runsWithRaisedPrivileges();
  if (raised) return chooseToolsDirectory(true, nullptr, {});
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return chooseToolsDirectory(false, std::getenv("WINSYS_TOOLS_DIR"), ec ? fs::path() : self.parent_path());
}

}  // namespace winsys

namespace winsys::machine {
namespace {

bool isRunnableFile(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool hasExtension(std::string_view name) {
  std::size_t slash = name.find_last_of("\\/");
  std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Our stand-in for a system program: "REGEDIT.EXE" is bin/regedit.
std::optional<fs::path> toolStandIn(std::string_view fileName) {
  std::string name = lower(std::string(fileName));
  if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
  if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
  fs::path tools = toolsDirectory();
  if (tools.empty()) return std::nullopt;
  fs::path candidate = tools / name;
  if (isRunnableFile(candidate)) return candidate;
  return std::nullopt;
}

std::string_view fileNamePart(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view directoryPart(std::string_view path) {
  std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

std::optional<fs::path> MachineImpl::findProgram(std::string_view nameGiven,
                                                 std::string_view programDir) const {
  if (nameGiven.empty()) return std::nullopt;
  const std::string name = hasExtension(nameGiven) ? std::string(nameGiven) : std::string(nameGiven) + ".exe";
  const std::string windowsDir = lower(windowsDirectory());
  const std::string systemDir = lower(systemDirectory());

  // A POSIX absolute path names a host file; host programs rarely carry an
  // extension, so the name as given comes first.
  if (nameGiven.front() == '/' && !(nameGiven.size() > 1 && nameGiven[1] == '/')) {
    if (auto host = hostPath(nameGiven); host && isRunnableFile(*host)) return host;
    if (auto host = hostPath(name); host && isRunnableFile(*host)) return host;
    return std::nullopt;
  }

  if (nameGiven.find_first_of("\\/:") != std::string_view::npos) {
    if (auto host = hostPath(name); host && isRunnableFile(*host)) return host;
    // C:\WINDOWS\REGEDIT.EXE that the machine does not hold is our own regedit.
    std::string dir = lower(std::string(directoryPart(name)));
    if (dir == windowsDir || dir == systemDir) return toolStandIn(fileNamePart(name));
    return std::nullopt;
  }

  auto inWindowsDir = [&](const std::string& dir) -> std::optional<fs::path> {
    if (dir.empty()) return std::nullopt;
    auto host = hostPath(dir + "\\" + name);
    if (host && isRunnableFile(*host)) return host;
    return std::nullopt;
  };
  if (auto found = inWindowsDir(std::string(programDir))) return found;
  if (auto found = inWindowsDir(currentDirectory())) return found;
  if (auto found = inWindowsDir(systemDirectory())) return found;
  if (auto found = inWindowsDir(windowsDirectory())) return found;
  if (auto found = toolStandIn(name)) return found;

  // The host PATH: "name.exe" in any case, then the bare name as host
  // programs are called. Not while names are confined to the drives: a
  // confined script runs the programs of the machine's drives and the
  // package's own, never the host's (a bare "sh" is not /bin/sh). A program
  // with raised privileges searches the system's default path, not $PATH.
  if (confined_) return std::nullopt;
  const std::string path = programSearchPath();
  auto utf8Name = toUtf8(name);
  auto utf8Bare = toUtf8(nameGiven);
  if (utf8Name && utf8Bare) {
    std::string_view rest = path;
    while (!rest.empty()) {
      std::size_t colon = rest.find(':');
      fs::path dir(std::string(rest.substr(0, colon)));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (dir.empty()) continue;
      const bool bareAllowed = !hasExtension(nameGiven);
      if (isRunnableFile(dir / *utf8Name)) return dir / *utf8Name;
      if (bareAllowed && isRunnableFile(dir / *utf8Bare)) return dir / *utf8Bare;
      std::error_code ec;
      for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string file = it->path().filename().string();
        bool matches = equalsIgnoreCaseUtf8(file, *utf8Name) ||
                       (bareAllowed && equalsIgnoreCaseUtf8(file, *utf8Bare));
        if (matches && isRunnableFile(it->path())) return it->path();
      }
    }
  }
  return std::nullopt;
}

}  // namespace winsys::machine
