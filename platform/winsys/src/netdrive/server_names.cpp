// Server names as the machine resolves them: a numeric address as it is,
// then the machine's hosts file, then its lmhosts file (both where each
// Windows keeps them: drivers\etc below the system directory on the NT
// family, the Windows directory on the 95 family), then the host's resolver.
#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cctype>
#include <sstream>

#include "winsys/atomic_file.h"
#include "winsys/machine.h"
#include "winsys/network_drives.h"

namespace winsys {
namespace {

bool isNumericAddress(const std::string& text) {
  unsigned char buffer[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The words of a line before its comment. In lmhosts "#" also starts the
// keywords after a name (#PRE, #DOM:...), which are not names either.
std::vector<std::string> wordsOf(std::string_view line) {
  const std::size_t hash = line.find('#');
  if (hash != std::string_view::npos) line = line.substr(0, hash);
  std::vector<std::string> words;
  std::istringstream in{std::string(line)};
  for (std::string word; in >> word;) {
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"') word = word.substr(1, word.size() - 2);
    words.push_back(word);
  }
  return words;
}

// The address of `server` in one of the machine's name files; hosts lists
// aliases after the name, lmhosts one name a line.
std::optional<std::string> lookUpInFile(const Machine& machine, const std::string& windowsName,
                                        std::string_view server) {
  const auto host = machine.hostPath(windowsName);
  if (!host) return std::nullopt;
  std::string bytes;
  if (readWholeFile(*host, bytes) != ERROR_SUCCESS) return std::nullopt;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    const auto words = wordsOf(line);
    if (words.size() < 2 || !isNumericAddress(words[0])) continue;
    for (std::size_t i = 1; i < words.size(); ++i)
      if (equalsIgnoreCase(words[i], server)) return words[0];
  }
  return std::nullopt;
}

std::optional<std::string> lookUpOnHost(const std::string& server) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(server.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  // IPv4 first, as the system's own name resolution of these Windows prefers it.
  std::optional<std::string> out;
  for (int family : {AF_INET, AF_INET6}) {
    for (addrinfo* entry = found; entry && !out; entry = entry->ai_next) {
      if (entry->ai_family != family) continue;
      char text[INET6_ADDRSTRLEN] = {};
      const void* address = family == AF_INET
                                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
      if (::inet_ntop(family, address, text, sizeof text)) out = text;
    }
  }
  ::freeaddrinfo(found);
  return out;
}

}  // namespace

std::optional<std::string> resolveServerAddress(const Machine& machine, std::string_view server, std::string* reason) {
  const std::string name(server);
  if (name.empty()) {
    if (reason) *reason = "no server name";
    return std::nullopt;
  }
  if (isNumericAddress(name)) return name;
  const std::string folder =
      machine.isNtFamily() ? machine.systemDirectory() + "\\drivers\\etc\\" : machine.windowsDirectory() + "\\";
  for (const char* file : {"hosts", "lmhosts"})
    if (auto address = lookUpInFile(machine, folder + file, name)) return address;
  if (const auto utf8 = machine.toUtf8(name))
    if (auto address = lookUpOnHost(*utf8)) return address;
  if (reason) *reason = "the server name '" + name + "' is not known (hosts, lmhosts, the host's resolver)";
  return std::nullopt;
}

}  // namespace winsys
