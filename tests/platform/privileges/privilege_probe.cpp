// The loaders of winsys run in one program, for the tests that give it a
// file capability and start it as a plain user. It says what it found out,
// one fact a line:
//
//   raised 0|1            whether it counts itself as raised
//   capabilities <hex>    its effective set
//   tools <folder>        where it takes our programs and modules from
//   search <path>         the host folders it searches for programs
//   smb|desktop|ui: <...> what each module loader answered
//
// and then each module it loaded has left its own note (planted_module.cpp).
#include <cstdio>
#include <fstream>
#include <string>

#include "netdrive/smb_module.h"
#include "winsys/desktop.h"
#include "winsys/machine.h"
#include "winsys/privileges.h"
#include "winsys/ui_host.h"

int main() {
  std::printf("raised %d\n", winsys::runsWithRaisedPrivileges() ? 1 : 0);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("CapEff:", 0) == 0) std::printf("capabilities %s\n", line.substr(line.find_first_not_of(" \t", 7)).c_str());
  std::printf("tools %s\n", winsys::toolsDirectory().c_str());
  std::printf("search %s\n", winsys::programSearchPath().c_str());

  // The SMB client: a logon on the loopback address, where no server runs.
  winsys::netdrive::SmbLogon logon;
  logon.address = "127.0.0.1";
  logon.timeoutMilliseconds = 2000;
  logon.server = "probe";
  logon.share = "probe";
  std::shared_ptr<winsys::FileBackend> files;
  std::string detail;
  const winsys::Win32Error smb = winsys::netdrive::connectSmbShare(logon, files, detail);
  std::printf("smb: %u %s\n", static_cast<unsigned>(smb), detail.c_str());

  std::string why;
  auto desktop = winsys::Desktop::open(1252, &why);
  std::printf("desktop: %s\n", why.c_str());
  why.clear();
  auto ui = winsys::makeWindowedUiHost(&why);
  std::printf("ui: %s\n", why.c_str());
  return 0;
}
