// The COM-style binding: apartments, GUID text, class registration, server
// program resolution, the local server socket and activation failures.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "brolt/traffic_class_control.h"
#include "com_test_machine.h"
#include "winsys/com.h"
#include "winsys/machine.h"
#include "winsys/registry.h"

namespace brolt_test {
namespace {

using namespace winsys::com;
namespace fs = std::filesystem;

// Drains the thread's apartment count after each test, so entries a test leaves open don't raise
// the depth that the next test on this thread starts from.
class ApartmentTest : public ::testing::Test {
 protected:
  void TearDown() override {
    while (apartmentDepth() > 0) uninitializeApartment();
  }
};

// An entry that answers S_FALSE still counts and needs its own leave, while RPC_E_CHANGED_MODE
// adds nothing. The depth therefore goes 0, 2, 2 (refused), 1, 0, and stays 0 on one leave too
// many instead of wrapping round.
TEST_F(ApartmentTest, SecondEntryIsAlreadyEnteredAndEachIsLeftOnce) {
  EXPECT_EQ(0u, apartmentDepth());
  EXPECT_EQ(S_OK, initializeApartment(ApartmentModel::SingleThreaded));
  EXPECT_EQ(S_FALSE, initializeApartment(ApartmentModel::SingleThreaded));
  EXPECT_EQ(2u, apartmentDepth());
  EXPECT_EQ(RPC_E_CHANGED_MODE, initializeApartment(ApartmentModel::MultiThreaded));
  EXPECT_EQ(2u, apartmentDepth());
  uninitializeApartment();
  EXPECT_EQ(1u, apartmentDepth());
  uninitializeApartment();
  EXPECT_EQ(0u, apartmentDepth());
  uninitializeApartment();  // without an apartment: nothing
  EXPECT_EQ(0u, apartmentDepth());
  // With the depth back at zero the thread is free to choose the other model, which was refused
  // above. TearDown leaves this apartment.
  EXPECT_EQ(S_OK, initializeApartment(ApartmentModel::MultiThreaded));
}

// A thread that inherited this one's apartment would get S_FALSE or RPC_E_CHANGED_MODE, depending
// on the model. S_OK shows that a new thread starts with none.
TEST_F(ApartmentTest, ApartmentsArePerThread) {
  ASSERT_EQ(S_OK, initializeApartment());
  HRESULT other = E_FAIL;
  // The join comes before the check below, so the write to other has finished by the time it is
  // read.
  std::thread([&] {
    other = initializeApartment(ApartmentModel::MultiThreaded);
    uninitializeApartment();
  }).join();
  EXPECT_EQ(S_OK, other);
}

TEST(Guid, TextRoundTripsAndBadTextIsRefused) {
  // The lower-case digits are deliberate: parsing ignores case, and formatting gives back the one
  // canonical text however the input was spelled.
  const auto parsed = parseGuid("{69770600-acb5-11d1-AC6D-00A0C9669BC0}");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(brolt::CLSID_TrafficClassControl, *parsed);
  EXPECT_EQ(brolt::kClsidText, formatGuid(*parsed));
  EXPECT_EQ(brolt::kIidText, formatGuid(brolt::IID_ITrafficClassControl));
  EXPECT_EQ(brolt::kAppIdText, formatGuid(brolt::APPID_TrafficClassControl));
  // One defect per text: empty, no braces, a digit short, a letter that is not hexadecimal, a
  // wrong separator, a digit too many.
  for (const char* bad : {"", "69770600-ACB5-11D1-AC6D-00A0C9669BC0", "{69770600-ACB5-11D1-AC6D-00A0C9669BC}",
                          "{69770600-ACB5-11D1-AC6D-00A0C9669BCG}", "{69770600_ACB5-11D1-AC6D-00A0C9669BC0}",
                          "{69770600-ACB5-11D1-AC6D-00A0C9669BC00"})
    EXPECT_FALSE(parseGuid(bad)) << bad;
  std::uint8_t raw[16];
  // The first three fields are stored little-endian and the last eight bytes in text order. So
  // ACB5 becomes B5 AC at offsets 4 and 5, while AC6D stays AC 6D from offset 8.
  guidToBytes(brolt::CLSID_TrafficClassControl, raw);
  EXPECT_EQ(0x00, raw[0]);  // data1 little-endian: 00 06 77 69
  EXPECT_EQ(0x69, raw[3]);
  EXPECT_EQ(0xB5, raw[4]);
  EXPECT_EQ(0xAC, raw[8]);
  EXPECT_EQ(brolt::CLSID_TrafficClassControl, guidFromBytes(raw));
}

class Registration : public ComTestMachine {};

// Builds the registration up step by step: no class key, a class key without LocalServer32, then a
// command made only of spaces. Each stage must look the same to the caller as a class that was
// never registered.
TEST_F(Registration, UnregisteredOrIncompleteClassesAreNotRegistered) {
  ClassRegistration registration;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, lookupClass(registry(), brolt::CLSID_TrafficClassControl, &registration));
  setString(std::string("CLSID\\") + brolt::kClsidText, "", "BroltCtl");
  EXPECT_EQ(REGDB_E_CLASSNOTREG, lookupClass(registry(), brolt::CLSID_TrafficClassControl, &registration));
  setString(std::string("CLSID\\") + brolt::kClsidText + "\\LocalServer32", "", "   ");
  EXPECT_EQ(REGDB_E_CLASSNOTREG, lookupClass(registry(), brolt::CLSID_TrafficClassControl, &registration));
}

TEST_F(Registration, LocalServerCommandAndAppIdAreRead) {
  registerServer("C:\\WINNT\\System32\\BroltCtl.exe");
  // The AppID is a value on the class key, not on LocalServer32. It is stored as text and comes
  // back as a parsed GUID.
  setString(std::string("CLSID\\") + brolt::kClsidText, "AppID", brolt::kAppIdText);
  ClassRegistration registration;
  ASSERT_EQ(S_OK, lookupClass(registry(), brolt::CLSID_TrafficClassControl, &registration));
  EXPECT_EQ("C:\\WINNT\\System32\\BroltCtl.exe", registration.localServerCommand);
  ASSERT_TRUE(registration.appId);
  EXPECT_EQ(brolt::APPID_TrafficClassControl, *registration.appId);
}

// One Endpoints value and the port expected from it; nullopt means no TCP endpoint. In
// REG_MULTI_SZ cases a '|' marks the place of the NUL between two strings, since a C string would
// end at a real one.
struct EndpointCase {
  const char* value;
  std::uint32_t type;
  std::optional<std::uint16_t> port;
};

class EndpointTest : public ComTestMachine, public ::testing::WithParamInterface<EndpointCase> {};

// The class key names the AppID, and the Endpoints value lies under that AppID's own key, so both
// have to be written before the lookup can succeed.
TEST_P(EndpointTest, TcpPortComesFromTheAppIdEndpoints) {
  const EndpointCase c = GetParam();
  setString(std::string("CLSID\\") + brolt::kClsidText, "AppID", brolt::kAppIdText);
  std::string data = c.value;
  // "ncalrpc,0,x|ncacn_ip_tcp,0,6001" becomes two NUL-separated strings with one more NUL at the
  // end. The other cases are passed on without a terminator, which is why this uses setRaw and not
  // setString.
  if (c.type == winsys::REG_MULTI_SZ) {
    for (char& ch : data)
      if (ch == '|') ch = '\0';
    data.push_back('\0');
  }
  setRaw(std::string("AppID\\") + brolt::kAppIdText, "Endpoints", c.type, data);
  EXPECT_EQ(c.port, tcpEndpointPort(registry(), brolt::CLSID_TrafficClassControl));
  // The lookup also takes the AppID itself, and must then give the same port as the way through
  // the class.
  EXPECT_EQ(c.port, tcpEndpointPort(registry(), brolt::APPID_TrafficClassControl));
}

// The protocol name matches in either case, and a TCP entry is found behind another protocol's.
// Ports 0 and 65536 fall outside 1 to 65535, and "12a" is refused whole, not read as 12. The last
// case has good text but the wrong registry type.
INSTANTIATE_TEST_SUITE_P(
    Values, EndpointTest,
    ::testing::Values(EndpointCase{"ncacn_ip_tcp,0,47110", winsys::REG_SZ, 47110},
                      EndpointCase{"NCACN_IP_TCP,0,5000", winsys::REG_SZ, 5000},
                      EndpointCase{"ncalrpc,0,x|ncacn_ip_tcp,0,6001", winsys::REG_MULTI_SZ, 6001},
                      EndpointCase{"ncacn_ip_tcp,0,0", winsys::REG_SZ, std::nullopt},
                      EndpointCase{"ncacn_ip_tcp,0,65536", winsys::REG_SZ, std::nullopt},
                      EndpointCase{"ncacn_ip_tcp,0,12a", winsys::REG_SZ, std::nullopt},
                      EndpointCase{"ncacn_ip_tcp,0,", winsys::REG_SZ, std::nullopt},
                      EndpointCase{"ncacn_np,0,5000", winsys::REG_SZ, std::nullopt},
                      EndpointCase{"ncacn_ip_tcp,0,5000", winsys::REG_DWORD, std::nullopt}));

// Nothing is registered here, so the lookup must end quietly with no port when the class key
// itself is absent.
TEST_F(Registration, NoEndpointsValueMeansNoTcp) {
  EXPECT_FALSE(tcpEndpointPort(registry(), brolt::CLSID_TrafficClassControl));
}

class ServerProgram : public ComTestMachine {};

TEST_F(ServerProgram, WindowsPathsResolveThroughTheMachineWithOrWithoutExe) {
  const fs::path systemDir = *machine().hostPath(machine().systemDirectory());
  // The file on disk is lower-case and has no extension, while the commands below say BroltCtl.exe
  // and BROLTCTL.EXE. Resolution has to bridge both differences.
  writeExecutable(systemDir / "broltctl");
  std::vector<std::string> arguments;
  const std::string windowsPath = machine().systemDirectory() + "\\BroltCtl.exe";
  // The command line is split as Windows does it: quotes group words and are dropped, and a
  // backslash before a quote keeps the quote. So \"b c\" gives one argument and d\\\"e gives d\"e.
  auto found = resolveServerProgram(machine(), "\"" + windowsPath + "\" /a \"b c\" d\\\"e", &arguments);
  ASSERT_TRUE(found);
  // Compares the files and not the path texts, because the resolved path may be spelled
  // differently.
  EXPECT_TRUE(fs::equivalent(systemDir / "broltctl", *found));
  EXPECT_EQ((std::vector<std::string>{"/a", "b c", "d\"e"}), arguments);
  // A bare name is searched in the system directory.
  found = resolveServerProgram(machine(), "BROLTCTL.EXE -x", &arguments);
  ASSERT_TRUE(found);
  EXPECT_TRUE(fs::equivalent(systemDir / "broltctl", *found));
  // The vector still held three arguments from the first call, so this also shows that a call
  // replaces the contents and does not append.
  EXPECT_EQ((std::vector<std::string>{"-x"}), arguments);
}

TEST_F(ServerProgram, MissingOrNonExecutableProgramsAreNotFound) {
  const fs::path systemDir = *machine().hostPath(machine().systemDirectory());
  // A file made by ofstream has no execute permission, so this program exists but can't be run and
  // must count as not found.
  std::ofstream(systemDir / "plain.exe") << "not a program";
  EXPECT_FALSE(resolveServerProgram(machine(), machine().systemDirectory() + "\\plain.exe", nullptr));
  EXPECT_FALSE(resolveServerProgram(machine(), "no-such-server-program-xyz", nullptr));
  EXPECT_FALSE(resolveServerProgram(machine(), "/no/such/dir/server", nullptr));
  EXPECT_FALSE(resolveServerProgram(machine(), "\"\"", nullptr));
  // An absolute Linux path is used as it stands, and the arguments after it are not taken for part
  // of the name. The argument vector is optional, as null here shows.
  EXPECT_TRUE(resolveServerProgram(machine(), "/bin/sh -c true", nullptr));
}

class LocalServer : public ComTestMachine {};

TEST_F(LocalServer, SecondServerForTheSameClassIsRefused) {
  // Both descriptors must stay open for as long as the server runs: one takes connections, the
  // other holds the claim on the class.
  UniqueFd listener, lock;
  std::string error;
  ASSERT_EQ(winsys::ERROR_SUCCESS,
            listenLocalServer(machine(), brolt::CLSID_TrafficClassControl, &listener, &lock, &error))
      << error;
  EXPECT_EQ(localServerSocketPath(machine(), brolt::CLSID_TrafficClassControl),
            machine().stateDir() / "com" / "{69770600-ACB5-11D1-AC6D-00A0C9669BC0}.sock");
  // Separate descriptors for the second attempt, so the first server's pair stays open while the
  // second is refused.
  UniqueFd listener2, lock2;
  EXPECT_EQ(winsys::ERROR_ALREADY_EXISTS,
            listenLocalServer(machine(), brolt::CLSID_TrafficClassControl, &listener2, &lock2, &error));
  EXPECT_NE(std::string::npos, error.find("another server")) << error;
  // Once the first has gone, its stale socket file is replaced.
  listener.reset();
  // Closing a Unix socket leaves its file on disk, so the file alone doesn't prove that a server
  // is running. With the lock released too, the next server may take over the path.
  lock.reset();
  EXPECT_EQ(winsys::ERROR_SUCCESS,
            listenLocalServer(machine(), brolt::CLSID_TrafficClassControl, &listener2, &lock2, &error))
      << error;
}

TEST_F(LocalServer, ActivationConnectsToTheRunningServer) {
  // The command can't be started, so S_OK below is possible only if activation tries the socket
  // before it launches a program.
  registerServer("/no/such/program");  // never started: the server runs already
  UniqueFd listener, lock;
  ASSERT_EQ(winsys::ERROR_SUCCESS, listenLocalServer(machine(), brolt::CLSID_TrafficClassControl, &listener, &lock));
  UniqueFd connection;
  std::string error;
  ASSERT_EQ(S_OK, activateLocalServer(machine(), brolt::CLSID_TrafficClassControl, {}, &connection, &error)) << error;
  // The connection already waits in the listener's backlog, so one thread can play client and
  // server in turn. Activation must not wait for an answer from the server, or this test would
  // hang.
  UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
  EXPECT_TRUE(accepted);
  // The peer's credentials identify the caller.
  ucred peer{};
  socklen_t length = sizeof peer;
  ASSERT_EQ(0, ::getsockopt(accepted.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length));
  // Both ends belong to this process, so the credentials the kernel recorded for the connecting
  // side are our own.
  EXPECT_EQ(::getpid(), peer.pid);
  EXPECT_EQ(::getuid(), peer.uid);
}

// The umask of this process for the object's life.
class ScopedUmask {
 public:
  // umask can't be read without being set, so the old mask is taken from the call that replaces
  // it. The mask is shared by the whole process, including its other threads.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

// One machine configuration and the modes it must lead to. groupExists matters only with
// adminGroup set; fileMode applies to the socket and the lock file alike.
struct AccessCase {
  const char* name;
  bool adminGroup;  // the machine names our own primary group as its administrators'
  bool groupExists;
  mode_t folderMode;
  mode_t fileMode;
};

// Not based on ComTestMachine, because the administrators' group has to be in the options before
// the machine is created.
class LocalServerAccess : public ::testing::TestWithParam<AccessCase> {};

// The folder, socket and lock get their modes (and the group) whatever the
// umask: the owner alone, or the owner and the administrators' group.
TEST_P(LocalServerAccess, ModesAreExplicitWhateverTheUmask) {
  const AccessCase& c = GetParam();
  char pattern[] = "/tmp/brolt-access-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::filesystem::path dir = pattern;
  winsys::InitOptions options;
  // Our own group is used because a process without privileges may give its files only to groups
  // it belongs to.
  const group* own = ::getgrgid(::getegid());
  ASSERT_NE(nullptr, own);
  if (c.adminGroup) options.administratorsLinuxGroup = c.groupExists ? own->gr_name : "no-such-group-for-brolt-tests";
  std::string error;
  auto machine = winsys::Machine::create(dir / "m", options, &error);
  ASSERT_TRUE(machine) << error;
  {
    // With the mask cleared nothing is taken away from a requested mode, so the narrow modes below
    // must come from the code that makes the folder and files. The destructor restores the mask
    // even when an assertion leaves early.
    ScopedUmask open(0);
    UniqueFd listener, lock;
    ASSERT_EQ(winsys::ERROR_SUCCESS,
              listenLocalServer(*machine, brolt::CLSID_TrafficClassControl, &listener, &lock, &error))
        << error;
    const std::filesystem::path socket = localServerSocketPath(*machine, brolt::CLSID_TrafficClassControl);
    std::filesystem::path lockFile = socket;
    lockFile.replace_extension(".lock");
    struct stat folderInfo{}, socketInfo{}, lockInfo{};
    ASSERT_EQ(0, ::stat(socket.parent_path().c_str(), &folderInfo));
    ASSERT_EQ(0, ::lstat(socket.c_str(), &socketInfo));
    ASSERT_EQ(0, ::stat(lockFile.c_str(), &lockInfo));
    // 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a stray special
    // bit fails the comparison too.
    EXPECT_EQ(c.folderMode, folderInfo.st_mode & 07777);
    EXPECT_EQ(c.fileMode, socketInfo.st_mode & 07777);
    EXPECT_EQ(c.fileMode, lockInfo.st_mode & 07777);
    for (const struct stat* info : {&folderInfo, &socketInfo, &lockInfo}) {
      EXPECT_EQ(machine->ownerUid(), info->st_uid);
      // The group is compared only where a real one was configured; the other cases give it no
      // access, so its identity is left open.
      if (c.adminGroup && c.groupExists) {
        EXPECT_EQ(own->gr_gid, info->st_gid);
      }
    }
  }
  // The descriptors closed with the block above; the machine goes next, and its folder is deleted
  // last.
  machine.reset();
  std::filesystem::remove_all(dir);
}

// Connecting to a Unix socket needs write permission on it, hence 0660 for the group, while 0750
// lets members enter the folder but not replace files in it. A group name that can't be found
// gives the same modes as no group, never wider ones.
INSTANTIATE_TEST_SUITE_P(
    Machines, LocalServerAccess,
    ::testing::Values(AccessCase{"NoAdministratorsGroup", false, false, 0700, 0600},
                      AccessCase{"AdministratorsGroup", true, true, 0750, 0660},
                      AccessCase{"AdministratorsGroupMissing", true, false, 0700, 0600}),
    [](const auto& info) { return std::string(info.param.name); });

struct ActivationFailure {
  const char* name;
  const char* command;  // nullptr: not registered
  HRESULT expected;
};

class ActivationFailures : public ComTestMachine, public ::testing::WithParamInterface<ActivationFailure> {};

// Whatever the cause, a failure must leave the connection empty and put a message in error beside
// the code.
TEST_P(ActivationFailures, AreReportedWithTheirCode) {
  const ActivationFailure c = GetParam();
  if (c.command) registerServer(c.command);
  UniqueFd connection;
  std::string error;
  EXPECT_EQ(c.expected, activateLocalServer(machine(), brolt::CLSID_TrafficClassControl, {}, &connection, &error));
  EXPECT_FALSE(connection);
  EXPECT_FALSE(error.empty());
}

// The codes tell the stages apart: no registration, a registered program that can't be found, and
// a program that started but never served.
INSTANTIATE_TEST_SUITE_P(
    Cases, ActivationFailures,
    ::testing::Values(ActivationFailure{"NotRegistered", nullptr, REGDB_E_CLASSNOTREG},
                      ActivationFailure{"ProgramMissing", "C:\\WINNT\\System32\\NoSuchServer.exe", CO_E_BAD_PATH},
                      // Starts, exits at once, never listens: found out without waiting for the time-out.
                      ActivationFailure{"ServerExitsAtOnce", "/bin/true", CO_E_SERVER_EXEC_FAILURE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RemoteConnect, RefusedOrEmptyHostsFail) {
  UniqueFd connection;
  std::string error;
  EXPECT_EQ(E_INVALIDARG, connectRemoteServer("", 1, {}, &connection, &error));
  // A loopback port nobody listens on.
  UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 asks the kernel for a free port, and getsockname below reads which one it chose.
  // Holding it bound without listening makes connections to it fail, and keeps other programs from
  // taking it meanwhile.
  ASSERT_EQ(0, ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
  socklen_t length = sizeof address;
  ASSERT_EQ(0, ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length));
  const std::uint16_t port = ntohs(address.sin_port);
  EXPECT_EQ(RPC_S_SERVER_UNAVAILABLE, connectRemoteServer("127.0.0.1", port, {}, &connection, &error));
  EXPECT_NE(std::string::npos, error.find("127.0.0.1")) << error;
  // Listening now: connected.
  ASSERT_EQ(0, ::listen(probe.get(), 1));
  // The kernel completes the connection through the listen backlog, so no accept is needed. The
  // same port failed a moment ago, so listening is the only difference.
  EXPECT_EQ(S_OK, connectRemoteServer("127.0.0.1", port, {}, &connection, &error)) << error;
  EXPECT_TRUE(connection);
}

}  // namespace
}  // namespace brolt_test
