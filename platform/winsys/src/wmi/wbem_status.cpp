/*
 * Turns a WMI status code into the name of its constant, for use in text. The result is a string
 * literal, so the caller must not free it, and it is never null.
 */
#include "winsys/wbem_status.h"

namespace winsys::wmi {

const char* wbemStatusName(HRESULT status) {
  switch (status) {
    case WBEM_S_NO_ERROR: return "WBEM_S_NO_ERROR";
    case WBEM_E_FAILED: return "WBEM_E_FAILED";
    case WBEM_E_NOT_FOUND: return "WBEM_E_NOT_FOUND";
    case WBEM_E_ACCESS_DENIED: return "WBEM_E_ACCESS_DENIED";
    case WBEM_E_INVALID_PARAMETER: return "WBEM_E_INVALID_PARAMETER";
    case WBEM_E_INVALID_SUPERCLASS: return "WBEM_E_INVALID_SUPERCLASS";
    case WBEM_E_INVALID_NAMESPACE: return "WBEM_E_INVALID_NAMESPACE";
    case WBEM_E_INVALID_CLASS: return "WBEM_E_INVALID_CLASS";
    case WBEM_E_TRANSPORT_FAILURE: return "WBEM_E_TRANSPORT_FAILURE";
    case WBEM_E_ALREADY_EXISTS: return "WBEM_E_ALREADY_EXISTS";
    case WBEM_E_INVALID_SYNTAX: return "WBEM_E_INVALID_SYNTAX";
    // Codes not listed above share this text, so the number itself is lost; a caller that needs it
    // must print it separately.
    default: return "an unnamed status";
  }
}

}  // namespace winsys::wmi
