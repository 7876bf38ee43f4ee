// winsys appid show APPID: what an application identifier says about its
// server: the TCP endpoint that opens it to the network, and who may start
// (LaunchPermission) and call (AccessPermission) it, each descriptor read
// and its principals named. APPID is the identifier in braces, or the
// program's name under which AppID maps it ("BroltCtl.exe").
#include <cstdio>

#include "commands.h"
#include "tool_args.h"
#include "winsys/machine.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor_text.h"

namespace winsys_tool {
namespace {

using namespace winsys;

std::optional<std::string> stringValue(Registry& registry, HKEY key, std::string_view name) {
  RegValue value;
  if (registry.queryValue(key, name, &value) != ERROR_SUCCESS) return std::nullopt;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return std::nullopt;
  return regValueAsString(value);
}

void showPermission(const Machine& machine, Registry& registry, HKEY key, const char* name) {
  RegValue value;
  if (registry.queryValue(key, name, &value) != ERROR_SUCCESS) {
    std::printf("%s: none (the machine-wide defaults decide)\n", name);
    return;
  }
  SecurityDescriptor descriptor;
  SecurityFormatError error;
  if (value.type != REG_BINARY) {
    std::printf("%s: not a binary value (type %u): it admits nobody\n", name, value.type);
    return;
  }
  if (!readSelfRelative(value.data, &descriptor, &error)) {
    std::printf("%s: not a security descriptor, %s: it admits nobody\n", name, error.describe().c_str());
    return;
  }
  std::printf("%s:\n", name);
  for (const std::string& line : describeSecurityDescriptor(machine, descriptor)) std::printf("  %s\n", line.c_str());
}

}  // namespace

int runAppId(const std::vector<std::string>& rawArgs) {
  std::string error;
  auto args = parseArgs(rawArgs, {"--machine"}, &error);
  if (!args) return usageError("appid: " + error);
  if (args->words.size() != 2 || args->words[0] != "show") return usageError("appid: show APPID expected");
  auto machine = Machine::openForTool(machineOption(*args), &error);
  if (!machine) return failure(error);
  Registry& registry = machine->registry();

  std::string appId = args->words[1];
  HKEY key = 0;
  if (registry.openKey(HKEY_CLASSES_ROOT, "AppID\\" + appId, KEY_READ, &key) != ERROR_SUCCESS)
    return failure("appid: HKEY_CLASSES_ROOT\\AppID has no key '" + appId + "'");
  // A program's key names the identifier its server runs under.
  if (appId.empty() || appId.front() != '{') {
    const auto target = stringValue(registry, key, "AppID");
    registry.closeKey(key);
    if (!target) return failure("appid: the key of '" + appId + "' has no AppID value naming an identifier");
    appId = *target;
    if (registry.openKey(HKEY_CLASSES_ROOT, "AppID\\" + appId, KEY_READ, &key) != ERROR_SUCCESS)
      return failure("appid: '" + args->words[1] + "' names " + appId + ", which has no key");
  }

  const auto title = stringValue(registry, key, "");
  std::printf("AppID %s%s\n", appId.c_str(), title ? (" (" + *title + ")").c_str() : "");
  const auto endpoints = stringValue(registry, key, "Endpoints");
  if (endpoints)
    std::printf("Endpoints: %s\n", endpoints->c_str());
  else
    std::printf("Endpoints: none (no remote access)\n");
  showPermission(*machine, registry, key, "LaunchPermission");
  showPermission(*machine, registry, key, "AccessPermission");
  registry.closeKey(key);
  return kExitOk;
}

}  // namespace winsys_tool
