// Finding the program of a registered server command line through the machine.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <system_error>

#include "winsys/com.h"
#include "winsys/machine.h"
#include "winsys/privileges.h"

namespace winsys::com {

namespace {

// Splits a Windows command line as the C runtime does: the program name ends
// at its closing quote or at white space; the arguments follow the backslash
// and quote rules (2n backslashes + quote = n backslashes and a quote toggle,
// 2n+1 backslashes + quote = n backslashes and a literal quote).
std::vector<std::string> splitCommandLine(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  std::string program;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    program.assign(line.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    i = close == std::string_view::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') program += line[i++];
  }
  words.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      std::size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        word.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          word += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          word += '"';  // "" inside quotes is a literal quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        word.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool isExecutableFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

bool endsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".exe";
}

bool hasExtension(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
}

// The spellings of a program name to try: as given, with ".exe" when it has
// no extension, and without ".exe" (a Linux program keeps no extension).
std::vector<std::string> nameVariants(const std::string& name) {
  std::vector<std::string> variants{name};
  if (!hasExtension(name)) variants.push_back(name + ".exe");
  if (endsWithExe(name)) variants.push_back(name.substr(0, name.size() - 4));
  return variants;
}

std::optional<std::filesystem::path> findThroughMachine(const Machine& machine, const std::string& windowsPath) {
  for (const std::string& variant : nameVariants(windowsPath)) {
    if (!variant.empty() && variant.front() == '/') {
      if (isExecutableFile(variant)) return std::filesystem::path(variant);
      continue;
    }
    if (auto host = machine.hostPath(variant); host && isExecutableFile(*host)) return host;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> resolveServerProgram(const Machine& machine, std::string_view commandLine,
                                                          std::vector<std::string>* arguments) {
  std::vector<std::string> words = splitCommandLine(commandLine);
  const std::string program = words.front();
  if (arguments) arguments->assign(words.begin() + 1, words.end());
  if (program.empty()) return std::nullopt;

  const bool hasDirectory = program.find_first_of("\\/:") != std::string::npos;
  if (hasDirectory) {
    if (auto found = findThroughMachine(machine, program)) return found;
    // A system program the machine does not hold as a file (the management
    // service in the system directory) is our own binary of that name.
    return machine.findProgram(program);
  }

  // A bare name: the system directory, the Windows directory, then PATH.
  for (const std::string& dir : {machine.systemDirectory(), machine.windowsDirectory()})
    if (auto found = findThroughMachine(machine, dir + "\\" + program)) return found;
  // $PATH, or the system's default path for a program with raised privileges.
  if (const std::string path = programSearchPath(); !path.empty()) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string dir(rest.substr(0, colon));
      if (!dir.empty() && dir.front() == '/')
        for (const std::string& variant : nameVariants(program))
          if (isExecutableFile(std::filesystem::path(dir) / variant)) return std::filesystem::path(dir) / variant;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

}  // namespace winsys::com
