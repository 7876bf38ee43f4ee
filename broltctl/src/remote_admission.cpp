/*
 * Describes an account as a caller marked remote and asks admitCaller whether it holds the Access
 * right for the traffic class control's AppID.
 */
#include "remote_admission.h"

#include "brolt/traffic_class_control.h"

namespace broltctl {

AdmissionDecision admitRemoteCaller(winsys::Machine& machine, const winsys::Account& account,
                                    const std::string& description) {
  Caller caller;
  caller.accountName = account.name;
  caller.remote = true;
  caller.description = description;
  return admitCaller(machine, brolt::APPID_TrafficClassControl, caller, CallerRight::Access);
}

}  // namespace broltctl
