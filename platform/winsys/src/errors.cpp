// English system texts of the Win32 codes winsys returns, as FormatMessage
// gives them.
#include "winsys/errors.h"
#include "winsys/account_passwords.h"

#include <cstdio>

namespace winsys {

namespace {

// Pairs one code with its English text. The texts are string literals, which live as long as the
// program, so win32ErrorText can return the pointer without copying and the caller must not free
// it.
struct ErrorText {
  // Compared for equality only, so the numeric order of the codes plays no part in the search.
  Win32Error code;
  // Plain text without a trailing line break, whereas the system texts of FormatMessage end in a
  // carriage return and line feed. Code that prints these has to add its own line end.
  const char* text;
};

// Searched from the top, and the first row with the code wins: rows may stand in any order, but a
// second row for the same code would never be returned. A long text is written as several adjacent
// literals that the language joins without adding anything, so each piece needs its own space at
// the break. Without the one after "registry data is", the text would read "iscorrupted". Being
// constexpr, the table is ready before any dynamic initialization runs, so even a static
// constructor can ask for a text.
constexpr ErrorText kErrorTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_INVALID_FUNCTION, "Incorrect function."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough storage is available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_NOT_READY, "The device is not ready."},
    {ERROR_WRITE_FAULT, "The system cannot write to the specified device."},
    {ERROR_SHARING_VIOLATION,
     "The process cannot access the file because it is being used by another process."},
    {ERROR_NOT_SUPPORTED, "The request is not supported."},
    {ERROR_FILE_EXISTS, "The file exists."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small."},
    {ERROR_INVALID_NAME, "The filename, directory name, or volume label syntax is incorrect."},
    {ERROR_DIR_NOT_EMPTY, "The directory is not empty."},
    {ERROR_BAD_PATHNAME, "The specified path is invalid."},
    {ERROR_BUSY, "The requested resource is in use."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_NO_MORE_ITEMS, "No more data is available."},
    {ERROR_BADDB, "The configuration registry database is corrupt."},
    {ERROR_BADKEY, "The configuration registry key is invalid."},
    {ERROR_CANTOPEN, "The configuration registry key could not be opened."},
    {ERROR_CANTREAD, "The configuration registry key could not be read."},
    {ERROR_CANTWRITE, "The configuration registry key could not be written."},
    {ERROR_REGISTRY_CORRUPT,
     "The registry is corrupted. The structure of one of the files containing registry data is "
     "corrupted, or the system's memory image of the file is corrupted, or the file could not be "
     "recovered because the alternate copy or log was absent or corrupted."},
    {ERROR_REGISTRY_IO_FAILED,
     "An I/O operation initiated by the registry failed unrecoverably. The registry could not read "
     "in, or write out, or flush, one of the files that contain the system's image of the "
     "registry."},
    {ERROR_KEY_DELETED,
     "Illegal operation attempted on a registry key that has been marked for deletion."},
    {ERROR_CHILD_MUST_BE_VOLATILE, "Cannot create a stable subkey under a volatile parent key."},
    {ERROR_SERVICE_DOES_NOT_EXIST, "The specified service does not exist as an installed service."},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_BAD_DRIVER, "The specified driver is invalid."},
    {ERROR_INVALID_SERVICE_CONTROL, "The requested control is not valid for this service."},
    {ERROR_SERVICE_REQUEST_TIMEOUT,
     "The service did not respond to the start or control request in a timely fashion."},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running."},
    {ERROR_INVALID_SERVICE_ACCOUNT, "The account name is invalid or does not exist, or the password is "
                                    "invalid for the account name specified."},
    {ERROR_SERVICE_DISABLED,
     "The service cannot be started, either because it is disabled or because it has no enabled "
     "devices associated with it."},
    {ERROR_SERVICE_CANNOT_ACCEPT_CTRL, "The service cannot accept control messages at this time."},
    {ERROR_SERVICE_NOT_ACTIVE, "The service has not been started."},
    {ERROR_SERVICE_MARKED_FOR_DELETE, "The specified service has been marked for deletion."},
    {ERROR_SERVICE_EXISTS, "The specified service already exists."},
    {ERROR_SERVICE_NEVER_STARTED, "No attempts to start the service have been made since the last boot."},
    {ERROR_DUPLICATE_SERVICE_NAME,
     "The name is already in use as either a service name or a service display name."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_BAD_NETPATH, "The network path was not found."},
    {ERROR_BAD_NET_NAME, "The network name cannot be found."},
    {ERROR_ALREADY_ASSIGNED, "The local device name is already in use."},
    {ERROR_BAD_DEVICE, "The specified device name is invalid."},
    {ERROR_LOGON_FAILURE, "Logon failure: unknown user name or bad password."},
    {ERROR_NOT_CONNECTED, "This network connection does not exist."},
    {ERROR_CANT_RESOLVE_FILENAME, "The name of the file cannot be resolved by the system."},
    {ERROR_NOT_ALL_ASSIGNED, "Not all privileges referenced are assigned to the caller."},
    {ERROR_NO_SUCH_PRIVILEGE, "A specified privilege does not exist."},
    {ERROR_PRIVILEGE_NOT_HELD, "A required privilege is not held by the client."},
    {ERROR_NONE_MAPPED, "No mapping between account names and security IDs was done."},
    // Security descriptors (winsys/security_descriptor.h).
    {1336, "The access control list (ACL) structure is invalid."},
    {1337, "The security ID structure is invalid."},
    {1338, "The security descriptor structure is invalid."},
    {1344, "No more memory is available for security information updates."},
    {1361, "The security descriptor is not in the right format (absolute or self-relative)."},
    {ERROR_INVALID_PASSWORD, "The specified network password is not correct."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_NOT_LOGGED_ON,
     "The operation being requested was not performed because the user has not logged on to the network. "
     "The specified service does not exist."},
    {ERROR_SHUTDOWN_IN_PROGRESS, "A system shutdown is in progress."},
};

}  // namespace

// Never returns null: a code in the table gives its literal, and any other code gives a numbered
// message. The two results differ in lifetime. A literal stays valid for the whole program, while
// the numbered message lies in a buffer that the next unlisted code on the same thread overwrites.
// A caller that cannot tell which one it got should copy the text before keeping it.
const char* win32ErrorText(Win32Error code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // One buffer per thread keeps the returned pointer valid until this
  // thread asks again, as FormatMessage's caller-owned buffer would be.
  thread_local char unknown[48];
  // The longest result is "Unknown error 4294967295.", which is 25 characters and a terminating
  // zero, so 48 bytes hold any 32-bit code. The cast makes the argument match %u whatever integer
  // type the code has.
  std::snprintf(unknown, sizeof unknown, "Unknown error %u.", static_cast<unsigned>(code));
  // Points into this thread's own buffer. Asking for unlisted codes 70000 and then 70001 leaves
  // both pointers reading "Unknown error 70001.", so two such texts in one message need a copy of
  // the first. The buffer ends with its thread, so the pointer must not be used after that.
  return unknown;
}

}  // namespace winsys
