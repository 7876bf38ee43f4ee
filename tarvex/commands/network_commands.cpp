// The network drive commands: NET_CONNECT maps a share to a drive letter as
// a remembered connection, NET_DISCONNECT unmaps and forgets it. A refused
// connection or disconnection is never fatal: the script sees it in
// ErrorFlag. Parameters are taken as they are (not expanded).
#include "commands/kel_api.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"

namespace tarvex {
namespace {

// NET_CONNECT,share,user,password,drive: ErrorFlag := the connection failed.
// The password parameter is masked in the log, and so is a variable it
// came from wherever the log shows its value (log_masking.h).
void Cmd_NET_CONNECT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 4)) return;
  const StringList& params = form.CommandParams;
  form.RememberSecretParam(2);
  form.ErrorFlag = !form.Kel_API1().ConnectDrive(params[0], params[1], params[2], params[3]);
  form.NextLine();
}

// NET_DISCONNECT,drive: only the first character names the drive, so Z,
// Z: and Z:\ are the same drive; an empty parameter is a failure of the
// command. ErrorFlag := the disconnection failed.
void Cmd_NET_DISCONNECT(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const std::string& drive = form.CommandParams[0];
  if (drive.empty()) {
    form.FatalError();
    return;
  }
  form.ErrorFlag = !form.Kel_API1().DisconnectDrive(drive.front());
  form.NextLine();
}

constexpr CommandBinding kNetworkCommands[] = {
    {"NET_CONNECT", &Cmd_NET_CONNECT},
    {"NET_DISCONNECT", &Cmd_NET_DISCONNECT},
};

}  // namespace

CommandFamily networkCommandFamily() { return kNetworkCommands; }

}  // namespace tarvex
