/*
 * Turns the setup library's yes-or-no version tests into export results, where true becomes 0 and
 * false -1, so a caller must not read the result as a truth value.
 */
#include "os_support.h"

#include "common/setup/os_classes.h"
#include "setup_context.h"

namespace sorvalen {

using namespace halvane::setup;

int isSupportedOs(const winsys::OsVersion& version) {
  // The conditional operator binds more loosely than ||, so all three tests together form its
  // condition.
  return isWin95Osr2(version) || isNtFamily(version) || isWin98OrLater(version) ? kDone : kFailed;
}

int isOsr2(const winsys::OsVersion& version) { return isWin95Osr2(version) ? kDone : kFailed; }

int is98OrAfter(const winsys::OsVersion& version) { return isWin98OrLater(version) ? kDone : kFailed; }

}  // namespace sorvalen
