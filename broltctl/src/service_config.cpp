/*
 * Reads the service's ini file line by line into a ServiceConfig and turns its text into checked
 * values. The loader starts from the defaults, remembers the current section and, inside an
 * adapter section, the adapter being described, and hands each value to a small parser that
 * reports success as a bool. Most numeric settings go through a table of names, ranges and
 * setters, so adding one there is enough to have it parsed, range-checked and named in errors. The
 * first line that is not understood ends the load with its file and line number.
 */
#include "service_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace broltctl {
namespace {

// Text of nothing but blanks gives an empty string. The casts matter because isspace is undefined
// for negative char values.
std::string trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Accepts plain decimal digits filling the whole text: "12x" stops early, "-1" and "" hold no
// unsigned number, and a value too big for 64 bits sets ec. On failure *value is left as it was.
bool parseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t* value) {
  std::uint64_t parsed = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (ec != std::errc() || end != text.data() + text.size() || parsed > max) return false;
  *value = parsed;
  return true;
}

// Case does not matter, and *flag keeps its former value when the word is not known.
bool parseFlag(const std::string& text, bool* flag) {
  const std::string value = lower(text);
  if (value == "1" || value == "yes" || value == "true" || value == "on") return *flag = true, true;
  if (value == "0" || value == "no" || value == "false" || value == "off") return *flag = false, true;
  return false;
}

// The numeric [Service] settings that guard the service: none may be zero,
// as none of them may be switched off.
struct NumberSetting {
  const char* name;
  std::uint64_t min;
  std::uint64_t max;
  // Takes a value already checked against min and max, both inclusive. The setters for 32-bit
  // fields narrow it, so their max must stay below 2^32.
  void (*store)(ServiceConfig&, std::uint64_t);
};

const NumberSetting kNumberSettings[] = {
    {"MaxClients", 1, 1024, [](ServiceConfig& c, std::uint64_t v) { c.maxClients = static_cast<std::uint32_t>(v); }},
    {"RemoteMaxClients", 1, 1024,
     [](ServiceConfig& c, std::uint64_t v) { c.remoteMaxClients = static_cast<std::uint32_t>(v); }},
    {"RemoteMaxPerAddress", 1, 1024,
     [](ServiceConfig& c, std::uint64_t v) { c.remoteMaxPerAddress = static_cast<std::uint32_t>(v); }},
    {"IdleTimeoutMs", 10, 86400000,
     [](ServiceConfig& c, std::uint64_t v) { c.idleTimeoutMs = static_cast<std::uint32_t>(v); }},
    {"FrameTimeoutMs", 10, 600000,
     [](ServiceConfig& c, std::uint64_t v) { c.frameTimeoutMs = static_cast<std::uint32_t>(v); }},
    {"LogMaxBytes", 4096, 1ull << 30, [](ServiceConfig& c, std::uint64_t v) { c.logMaxBytes = v; }},
    {"LoginTimeoutMs", 100, 600000,
     [](ServiceConfig& c, std::uint64_t v) { c.loginTimeoutMs = static_cast<std::uint32_t>(v); }},
    {"LoginDelayMs", 10, 600000,
     [](ServiceConfig& c, std::uint64_t v) { c.loginDelayMs = static_cast<std::uint32_t>(v); }},
    {"LoginDelayLimitMs", 10, 3600000,
     [](ServiceConfig& c, std::uint64_t v) { c.loginDelayLimitMs = static_cast<std::uint32_t>(v); }},
};

// The key must already be in lower case, as only the table's side is lowered here. The table keeps
// the mixed-case spelling for error messages.
const NumberSetting* findNumberSetting(const std::string& lowerKey) {
  for (const NumberSetting& setting : kNumberSettings)
    if (lower(setting.name) == lowerKey) return &setting;
  return nullptr;
}

// Items of a comma-separated list, each trimmed; "a,,b" and "a," keep their
// empty items so that the caller can refuse them.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    // For "a, b," the commas are at 1 and 4, giving "a" and "b"; begin is then 5, the text's
    // length, where substr is still valid and yields the last, empty item.
    items.push_back(trim(text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin)));
    if (comma == std::string::npos) return items;
    begin = comma + 1;
  }
}

// Why an interface name or pattern cannot name any interface, or empty.
// The kernel refuses interface names holding '/', ':' or blanks, and "." and
// "..".
std::string interfacePatternProblem(const std::string& item) {
  if (item.empty()) return "IncludeInterfaces has an empty entry";
  if (item.size() > 255) return "'" + item.substr(0, 32) + "...' in IncludeInterfaces is longer than 255 characters";
  // splitList has trimmed the ends, so a blank found here stands inside the item.
  const bool blank = std::any_of(item.begin(), item.end(), [](unsigned char c) { return std::isspace(c); });
  if (blank || item.find_first_of("/:") != std::string::npos || item == "." || item == "..")
    return "'" + item + "' in IncludeInterfaces is no interface name (names hold no '/', ':' or blanks)";
  return {};
}

}  // namespace

bool parseNodeAddress(const std::string& text, std::array<std::uint8_t, 6>* node) {
  // Six pairs of digits and five separators make 17 characters, which keeps every index below in
  // range.
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < 6; ++i) {
    // Separators stand at 2, 5, 8, 11 and 14. Each is checked alone, so '-' and ':' may be mixed.
    if (i > 0 && text[i * 3 - 1] != '-' && text[i * 3 - 1] != ':') return false;
    unsigned value = 0;
    auto [end, ec] = std::from_chars(text.data() + i * 3, text.data() + i * 3 + 2, value, 16);
    // Both characters must be hexadecimal digits: "0g" stops after one. Bytes parsed before a
    // failure stay in *node.
    if (ec != std::errc() || end != text.data() + i * 3 + 2) return false;
    (*node)[i] = static_cast<std::uint8_t>(value);
  }
  return true;
}

bool parseIpv4(const std::string& text, std::array<std::uint8_t, 4>* address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&parsed), 4, address->begin());
  return true;
}

// After a failure *config holds the defaults plus whatever was read before the bad line, so a
// caller must not use it then.
bool loadServiceConfig(const std::filesystem::path& file, ServiceConfig* config, std::string* error) {
  *config = ServiceConfig{};
  std::ifstream in(file);
  if (!in) return true;  // no file: the defaults
  std::string line, section;
  DescribedAdapter* adapter = nullptr;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    if (error) *error = file.string() + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // This also drops the '\r' of a file with Windows line ends.
    line = trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("section header without ']'");
      // A lone "[" was refused above, since its last character is no ']', so the line has at least
      // two characters and the length cannot wrap.
      const std::string header = trim(line.substr(1, line.size() - 2));
      section = lower(header);
      // The pointer is set exactly while the section is "adapter", which the settings code below
      // relies on when it dereferences it.
      adapter = nullptr;
      if (section == "adapter" || section.rfind("adapter ", 0) == 0) {
        // The name is cut from the header as written, not the lowered copy, so "[Adapter Eth0]"
        // gives "Eth0". A bare "[Adapter]" gives an empty name and is refused.
        const std::string name = trim(header.substr(7));
        if (name.empty() || name.size() >= 256) return fail("adapter name must have 1 to 255 characters");
        config->adapters.push_back(DescribedAdapter{});
        // push_back may move the earlier adapters, so the pointer is taken anew after each one.
        adapter = &config->adapters.back();
        adapter->name = name;
        adapter->displayName = name;
        section = "adapter";
      } else if (section != "service" && section != "ieee8021p") {
        return fail("unknown section [" + header + "]");
      }
      continue;
    }
    // Only the first '=' splits the line; the value may hold more.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return fail("expected 'name=value'");
    const std::string key = trim(line.substr(0, equals));
    const std::string value = trim(line.substr(equals + 1));
    const std::string lkey = lower(key);
    if (section.empty()) return fail("'" + key + "' stands before any section");
    if (section == "service") {
      std::uint64_t number = 0;
      if (lkey == "hostadapters") {
        if (!parseFlag(value, &config->hostAdapters)) return fail("HostAdapters must be 0 or 1");
      } else if (lkey == "lingerms") {
        // LingerMs stays out of the table because zero is allowed here.
        if (!parseUnsigned(value, 3600000, &number)) return fail("LingerMs must be a number from 0 to 3600000");
        config->lingerMs = static_cast<std::uint32_t>(number);
      } else if (const NumberSetting* setting = findNumberSetting(lkey)) {
        // parseUnsigned checks only the upper bound and must run first, as it fills number.
        // IdleTimeoutMs=5 parses but falls below its minimum of 10.
        if (!parseUnsigned(value, setting->max, &number) || number < setting->min)
          return fail(std::string(setting->name) + " must be a number from " + std::to_string(setting->min) +
                      " to " + std::to_string(setting->max));
        setting->store(*config, number);
      } else if (lkey == "includeinterfaces") {
        // splitList would return one empty item for an empty value, and that would be refused.
        if (value.empty()) continue;  // names nothing
        std::vector<std::string> items = splitList(value);
        for (const std::string& item : items)
          if (const std::string problem = interfacePatternProblem(item); !problem.empty()) return fail(problem);
        config->includeInterfaces.insert(config->includeInterfaces.end(), items.begin(), items.end());
      } else {
        return fail("unknown setting '" + key + "' in [Service]");
      }
    } else if (section == "ieee8021p") {
      bool flag = false;
      if (!parseFlag(value, &flag)) return fail("802.1p flag of '" + key + "' must be 0 or 1");
      // The key keeps its case here, and a later line for the same name replaces the earlier one.
      config->ieee8021p[key] = flag;
    } else if (section == "adapter") {
      if (lkey == "displayname") {
        if (value.size() >= 256) return fail("DisplayName is longer than 255 characters");
        adapter->displayName = value;
      } else if (lkey == "node") {
        if (!parseNodeAddress(value, &adapter->node)) return fail("Node must be six hexadecimal bytes, 02-00-00-00-00-01");
      } else if (lkey == "ipv4") {
        // A second IPv4 line replaces the first, unlike IncludeInterfaces, whose lines add up.
        adapter->ipv4.clear();
        std::stringstream list(value);
        std::string item;
        while (std::getline(list, item, ',')) {
          std::array<std::uint8_t, 4> address{};
          if (!parseIpv4(trim(item), &address)) return fail("'" + trim(item) + "' is no IPv4 address");
          adapter->ipv4.push_back(address);
        }
        if (adapter->ipv4.size() > 6) return fail("an adapter has at most 6 IPv4 addresses");
      } else if (lkey == "supported") {
        if (!parseFlag(value, &adapter->supported)) return fail("Supported must be 0 or 1");
      } else if (lkey == "ieee8021p") {
        if (!parseFlag(value, &adapter->ieee8021p)) return fail("Ieee8021p must be 0 or 1");
      } else {
        return fail("unknown setting '" + key + "' in [Adapter " + adapter->name + "]");
      }
    }
  }
  return true;
}

}  // namespace broltctl
