#include "remote_admission.h"

namespace broltctl {

bool admitRemoteCaller(const winsys::Machine& machine, const winsys::Account& account) {
  return machine.isAdministratorUid(account.linuxUid);
}

}  // namespace broltctl
