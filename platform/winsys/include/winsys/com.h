// The COM-style binding: apartments, class registration in the machine's
// registry and activation of out-of-process servers, locally over a Unix
// domain socket and remotely over TCP.
//
// What a server and its clients agree on:
//  - Registration: HKCR\CLSID\{clsid}\LocalServer32 (default value, REG_SZ or
//    REG_EXPAND_SZ) holds the server's command line, a Windows command line
//    whose program resolves through the machine (see resolveServerProgram).
//    An optional "AppID" value names HKCR\AppID\{appid}; its "Endpoints"
//    value ("ncacn_ip_tcp,0,<port>", REG_SZ or REG_MULTI_SZ) is the TCP
//    endpoint configuration of the class (see tcpEndpointPort).
//  - Local endpoint: a server that serves a class listens on the Unix domain
//    socket localServerSocketPath(machine, clsid), i.e.
//    <stateDir>/com/{CLSID}.sock (upper-case, with braces). A server binds it
//    with listenLocalServer, which also keeps a second copy of the server
//    from taking over a live socket. The server identifies local callers by
//    the socket peer's credentials (SO_PEERCRED).
//  - Activation start: when no server listens, the client starts the
//    registered command line with " -Embedding" appended (as Windows does), in
//    the environment WINSYS_MACHINE=<machine dir>, detached from the client,
//    and waits a bounded time for the socket to accept connections. A server
//    started so may end when its last client has gone.
//  - Remote: the client connects to TCP <host>:<port>; the host is a machine
//    name or a dotted IPv4 address.
// What travels over the connection is the server's own protocol; this layer
// hands over a connected socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "winsys/errors.h"

namespace winsys {
class Machine;
class Registry;
}  // namespace winsys

namespace winsys::com {

// ---- HRESULTs ------------------------------------------------------------

using HRESULT = std::int32_t;

constexpr HRESULT hresultFromBits(std::uint32_t bits) { return static_cast<HRESULT>(bits); }
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool failed(HRESULT hr) { return hr < 0; }
// HRESULT_FROM_WIN32.
constexpr HRESULT hresultFromWin32(Win32Error code) {
  return code == 0 ? 0 : hresultFromBits((code & 0xFFFFu) | 0x80070000u);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;                                        // apartment already entered
inline constexpr HRESULT E_NOTIMPL = hresultFromBits(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = hresultFromBits(0x80004002u);
inline constexpr HRESULT E_POINTER = hresultFromBits(0x80004003u);
inline constexpr HRESULT E_FAIL = hresultFromBits(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = hresultFromBits(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = hresultFromBits(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = hresultFromBits(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = hresultFromBits(0x80070057u);
inline constexpr HRESULT CO_E_NOTINITIALIZED = hresultFromBits(0x800401F0u);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = hresultFromBits(0x80040154u);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = hresultFromBits(0x80080005u);
inline constexpr HRESULT CO_E_BAD_PATH = hresultFromBits(0x80080004u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = hresultFromBits(0x80010106u);
inline constexpr HRESULT RPC_E_DISCONNECTED = hresultFromBits(0x80010108u);
inline constexpr HRESULT RPC_E_INVALID_DATA = hresultFromBits(0x8001010Fu);
inline constexpr HRESULT RPC_E_TIMEOUT = hresultFromBits(0x8001011Fu);
inline constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = hresultFromBits(0x800706BAu);  // 1722
inline constexpr HRESULT RPC_S_UNKNOWN_IF = hresultFromBits(0x800706B5u);          // 1717
inline constexpr HRESULT RPC_S_SERVER_TOO_BUSY = hresultFromBits(0x800706BBu);     // 1723
inline constexpr HRESULT RPC_S_CALL_FAILED_DNE = hresultFromBits(0x800706BFu);     // 1727: did not execute

// ---- GUIDs ---------------------------------------------------------------

struct GUID {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::uint8_t data4[8] = {};

  friend bool operator==(const GUID&, const GUID&) = default;
};

// "{69770600-ACB5-11D1-AC6D-00A0C9669BC0}"; braces required, case ignored.
std::optional<GUID> parseGuid(std::string_view text);
// Upper-case, with braces, as the registry names CLSID keys.
std::string formatGuid(const GUID& guid);
// The 16 bytes of a GUID as Windows lays it out in memory (data1-3
// little-endian), for wire formats; and back.
void guidToBytes(const GUID& guid, std::uint8_t out[16]);
GUID guidFromBytes(const std::uint8_t in[16]);

// {00000000-0000-0000-C000-000000000046}
inline constexpr GUID IID_IUnknown = {0x00000000u, 0x0000u, 0x0000u,
                                      {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ---- Interfaces ----------------------------------------------------------

// The three standard methods, in their vtable order.
class IUnknown {
 public:
  virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects end through Release
};

// ---- Apartments ----------------------------------------------------------

enum class ApartmentModel { SingleThreaded, MultiThreaded };

// CoInitializeEx for the calling thread: S_OK the first time, S_FALSE when the
// thread is already in an apartment of the same model (each success must be
// paired with one uninitialize), RPC_E_CHANGED_MODE when it is in one of the
// other model (not counted).
HRESULT initializeApartment(ApartmentModel model = ApartmentModel::SingleThreaded);
// CoUninitialize: leaves the apartment once; without one it does nothing.
void uninitializeApartment();
// How many times the calling thread has entered its apartment (0 = not in COM).
unsigned apartmentDepth();

// ---- Registration --------------------------------------------------------

struct ClassRegistration {
  std::string localServerCommand;      // LocalServer32, expanded
  std::optional<GUID> appId;           // the class's "AppID" value
};

// Looks the class up under HKCR\CLSID. REGDB_E_CLASSNOTREG when the key or
// its LocalServer32 command line is missing or empty.
HRESULT lookupClass(Registry& registry, const GUID& clsid, ClassRegistration* out);

// The TCP port of the class's "Endpoints" value ("ncacn_ip_tcp,0,<port>")
// under HKCR\AppID\{appid}, the AppID found through the class's "AppID" value
// or given directly; nothing when no TCP endpoint is configured or the value
// is malformed. A server turns remote access on only when this names a port.
std::optional<std::uint16_t> tcpEndpointPort(Registry& registry, const GUID& clsidOrAppId);

// ---- Sockets -------------------------------------------------------------

// A socket descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// <stateDir>/com/{CLSID}.sock
std::filesystem::path localServerSocketPath(const Machine& machine, const GUID& clsid);

// Server side: creates <stateDir>/com when missing and listens on the class's
// socket. The folder, socket and lock get explicit modes whatever the umask:
// 0700/0600 for the machine's owner (the files are given to the owner when
// the server runs as root), 0750/0660 with the machine's administrators'
// Linux group when it names one that exists. A lock file beside it ({CLSID}.lock, held through the returned
// lock descriptor for the server's life) keeps a second server away:
// ERROR_ALREADY_EXISTS when another process still holds it after `lockWait`
// (a server started by activation should wait a few seconds: the holder may
// be a server that is just ending); a stale socket file of a dead server is
// replaced.
//
// A server that ends should first remove the socket file
// (localServerSocketPath), then close the listener, then exit (releasing the
// lock): clients arriving after the removal start a new server, which waits
// for the lock. The client retries an activation whose connection broke
// before the server answered, which covers a client caught between.
Win32Error listenLocalServer(const Machine& machine, const GUID& clsid, UniqueFd* listener,
                             UniqueFd* lock, std::string* error = nullptr,
                             std::chrono::milliseconds lockWait = std::chrono::milliseconds{0});

// ---- Activation ----------------------------------------------------------

struct ActivationOptions {
  // How long local activation waits for a server it started to accept.
  std::chrono::milliseconds startTimeout{10000};
  // How long remote activation waits for the TCP connection.
  std::chrono::milliseconds connectTimeout{5000};
};

// Local activation (CLSCTX_LOCAL_SERVER): the class must be registered
// (REGDB_E_CLASSNOTREG); connects to the running server's socket, or starts
// the registered server and waits for its socket. A server program that
// cannot be found gives CO_E_BAD_PATH; one that cannot be started, exits or
// does not accept within startTimeout gives CO_E_SERVER_EXEC_FAILURE. A
// caller the socket's permissions keep out (not an administrator of the
// machine) gets E_ACCESSDENIED, and no server is started for it.
HRESULT activateLocalServer(Machine& machine, const GUID& clsid, const ActivationOptions& options,
                            UniqueFd* connection, std::string* error = nullptr);

// Connects to a server that is running already, starting none: S_OK,
// RPC_S_SERVER_UNAVAILABLE when nobody accepts on the class's socket, or
// E_ACCESSDENIED when the socket's permissions keep the caller out.
HRESULT connectRunningServer(const Machine& machine, const GUID& clsid, UniqueFd* connection);

// Remote activation: connects to TCP host:port, host being a machine name or
// a dotted IPv4 address (IPv4 only). RPC_S_SERVER_UNAVAILABLE when the name
// does not resolve or nothing accepts in time; E_INVALIDARG for an empty host.
HRESULT connectRemoteServer(std::string_view host, std::uint16_t port, const ActivationOptions& options,
                            UniqueFd* connection, std::string* error = nullptr);

// The program of a server command line as a host path: the first word of the
// Windows command line (quotes honoured) resolved through the machine
// (a POSIX absolute path passes through; a bare name is searched in the
// system and Windows directories; ".exe" is tried when the name has no
// extension and dropped when only the bare name exists); a path in the
// system or Windows directory that the machine does not hold stands for our
// own program of that name in the tools directory, as Machine::findProgram
// has it. Nothing when no executable file is found. `arguments` receives the rest of the line, split
// as Windows splits it.
std::optional<std::filesystem::path> resolveServerProgram(const Machine& machine,
                                                          std::string_view commandLine,
                                                          std::vector<std::string>* arguments);

}  // namespace winsys::com
