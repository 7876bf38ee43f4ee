/*
 * Gives fixed texts for two codes that service calls return and leaves every other code to
 * win32ErrorText.
 */
#include "winsys/services.h"

namespace winsys {

const char* serviceErrorText(Win32Error code) {
  switch (code) {
    case ERROR_PROCESS_ABORTED:
      return "The process terminated unexpectedly.";
    case ERROR_RPC_SERVER_UNAVAILABLE:
      return "The RPC server is unavailable.";
    default:
      return win32ErrorText(code);
  }
}

}  // namespace winsys
