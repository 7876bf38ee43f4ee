// The status codes of the management repository and its interfaces
// (WBEMSTATUS), as HRESULTs.
#pragma once

#include "winsys/com.h"

namespace winsys::wmi {

using com::HRESULT;

inline constexpr HRESULT WBEM_S_NO_ERROR = 0;
inline constexpr HRESULT WBEM_E_FAILED = com::hresultFromBits(0x80041001u);
inline constexpr HRESULT WBEM_E_NOT_FOUND = com::hresultFromBits(0x80041002u);
inline constexpr HRESULT WBEM_E_ACCESS_DENIED = com::hresultFromBits(0x80041003u);
inline constexpr HRESULT WBEM_E_INVALID_PARAMETER = com::hresultFromBits(0x80041008u);
inline constexpr HRESULT WBEM_E_INVALID_SUPERCLASS = com::hresultFromBits(0x8004100Du);
inline constexpr HRESULT WBEM_E_INVALID_NAMESPACE = com::hresultFromBits(0x8004100Eu);
inline constexpr HRESULT WBEM_E_INVALID_CLASS = com::hresultFromBits(0x80041010u);
inline constexpr HRESULT WBEM_E_TRANSPORT_FAILURE = com::hresultFromBits(0x80041015u);
inline constexpr HRESULT WBEM_E_ALREADY_EXISTS = com::hresultFromBits(0x80041019u);
inline constexpr HRESULT WBEM_E_INVALID_SYNTAX = com::hresultFromBits(0x80041017u);

// "WBEM_E_NOT_FOUND" and the like, for messages; "0x8004xxxx" for others.
const char* wbemStatusName(HRESULT status);

}  // namespace winsys::wmi
