// Win32 status codes that winsys returns. Callers test them exactly as the
// Windows programs they stand in for test the codes of the real system.
#pragma once
#include <cstdint>

namespace winsys {

using Win32Error = std::uint32_t;

// Zero is the only success value here, so a bare truth test on a Win32Error reads as "failed". The
// names match the macros of winerror.h; in a translation unit that includes that header first,
// they would expand inside these declarations and break them.
inline constexpr Win32Error ERROR_SUCCESS = 0;
inline constexpr Win32Error ERROR_INVALID_FUNCTION = 1;
// In Win32 use, 2 means the last part of a path is absent, while 3 means a folder leading to it
// is.
inline constexpr Win32Error ERROR_FILE_NOT_FOUND = 2;
inline constexpr Win32Error ERROR_PATH_NOT_FOUND = 3;
inline constexpr Win32Error ERROR_ACCESS_DENIED = 5;
inline constexpr Win32Error ERROR_INVALID_HANDLE = 6;
inline constexpr Win32Error ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr Win32Error ERROR_INVALID_DATA = 13;
inline constexpr Win32Error ERROR_NOT_READY = 21;
inline constexpr Win32Error ERROR_WRITE_FAULT = 29;
inline constexpr Win32Error ERROR_SHARING_VIOLATION = 32;
// CreateFile with CREATE_NEW reports 80 for an existing file; CreateDirectory and named objects
// report 183, so the two are not interchangeable.
inline constexpr Win32Error ERROR_FILE_EXISTS = 80;
inline constexpr Win32Error ERROR_INVALID_PARAMETER = 87;
inline constexpr Win32Error ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr Win32Error ERROR_INVALID_NAME = 123;
inline constexpr Win32Error ERROR_DIR_NOT_EMPTY = 145;
inline constexpr Win32Error ERROR_ALREADY_EXISTS = 183;
inline constexpr Win32Error ERROR_FILENAME_EXCED_RANGE = 206;
// Registry queries answer a short buffer with 234, where many other calls use 122; a retry loop
// must test the code its own call gives.
inline constexpr Win32Error ERROR_MORE_DATA = 234;
// Ends an enumeration such as RegEnumKeyEx: the normal stop, not a failure.
inline constexpr Win32Error ERROR_NO_MORE_ITEMS = 259;
inline constexpr Win32Error ERROR_CANCELLED = 1223;
// Network connections.
inline constexpr Win32Error ERROR_BAD_NETPATH = 53;
inline constexpr Win32Error ERROR_BAD_NET_NAME = 67;
inline constexpr Win32Error ERROR_ALREADY_ASSIGNED = 85;
inline constexpr Win32Error ERROR_BAD_DEVICE = 1200;
inline constexpr Win32Error ERROR_LOGON_FAILURE = 1326;
inline constexpr Win32Error ERROR_NOT_CONNECTED = 2250;
// From here the order is by subject, not number, and the compiler accepts two names with one
// value, so search for a number before adding it.
inline constexpr Win32Error ERROR_BADDB = 1009;
inline constexpr Win32Error ERROR_BADKEY = 1010;
inline constexpr Win32Error ERROR_CANTOPEN = 1011;
inline constexpr Win32Error ERROR_CANTREAD = 1012;
inline constexpr Win32Error ERROR_CANTWRITE = 1013;
inline constexpr Win32Error ERROR_REGISTRY_CORRUPT = 1015;
inline constexpr Win32Error ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr Win32Error ERROR_KEY_DELETED = 1018;
// Given when a stable subkey is created under a volatile parent.
inline constexpr Win32Error ERROR_CHILD_MUST_BE_VOLATILE = 1021;
inline constexpr Win32Error ERROR_SERVICE_DOES_NOT_EXIST = 1060;
inline constexpr Win32Error ERROR_CANT_RESOLVE_FILENAME = 1921;
inline constexpr Win32Error ERROR_BAD_PATHNAME = 161;
inline constexpr Win32Error ERROR_NOT_SUPPORTED = 50;
inline constexpr Win32Error ERROR_BUSY = 170;
inline constexpr Win32Error ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr Win32Error ERROR_GEN_FAILURE = 31;
inline constexpr Win32Error ERROR_BAD_DRIVER = 2001;
// The service control manager's codes.
inline constexpr Win32Error ERROR_INVALID_SERVICE_CONTROL = 1052;
inline constexpr Win32Error ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
inline constexpr Win32Error ERROR_SERVICE_ALREADY_RUNNING = 1056;
inline constexpr Win32Error ERROR_SERVICE_DISABLED = 1058;
// 1061 concerns the service's present state, such as a pending start; 1052 a control it does not
// accept, 1062 a service that is not running.
inline constexpr Win32Error ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
inline constexpr Win32Error ERROR_SERVICE_NOT_ACTIVE = 1062;
inline constexpr Win32Error ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
inline constexpr Win32Error ERROR_SERVICE_EXISTS = 1073;
// Concerns a clash of display names; 1073 covers the service name itself.
inline constexpr Win32Error ERROR_DUPLICATE_SERVICE_NAME = 1078;
inline constexpr Win32Error ERROR_INVALID_SERVICE_ACCOUNT = 1057;
inline constexpr Win32Error ERROR_SERVICE_NEVER_STARTED = 1077;
// Account rights, access tokens and the end of a session.
inline constexpr Win32Error ERROR_NOT_ALL_ASSIGNED = 1300;
// 1313 is an unknown privilege name, 1314 a known privilege the caller lacks.
inline constexpr Win32Error ERROR_NO_SUCH_PRIVILEGE = 1313;
inline constexpr Win32Error ERROR_PRIVILEGE_NOT_HELD = 1314;
inline constexpr Win32Error ERROR_NONE_MAPPED = 1332;
inline constexpr Win32Error ERROR_NOT_LOGGED_ON = 1245;
inline constexpr Win32Error ERROR_SHUTDOWN_IN_PROGRESS = 1115;

// The system's text for a code, as FormatMessage gives it in English
// ("Access is denied."). Unknown codes give "Unknown error N.".
const char* win32ErrorText(Win32Error code);

}  // namespace winsys
