// NT family: kernel drivers loaded and unloaded as the service control
// manager does it, their device objects opened by name, and the check that
// keeps every file but the package's own from loading.
#include <sys/wait.h>
#include <unistd.h>

#include "device_test_support.h"

namespace {
using namespace device_test;
using namespace winsys;

// Loads, opens and unloads kernel drivers on a W2k machine and checks that the steps agree: the
// device can be opened only between a successful load and the unload. A test writes an image into
// the machine, loads it under a service name and then opens the device, whose name comes with the
// image and not from the service. The loaded state lives under the machine's state folder, so
// processes that open the same directory share it. The last tests fork children to check that
// sharing and loads that happen at once.
constexpr std::string_view kDevice = "\\\\.\\ORVELPILDEX0";

// Asks for read and write access, so a request refused on this handle is not refused for lack of
// access.
std::unique_ptr<DeviceHandle> openPildex(Machine& machine, Win32Error* error, std::string_view name = kDevice) {
  return openDevice(machine, name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, 0, error);
}

class KernelDriverTest : public MachineFixture {
 protected:
  void SetUp() override { machine_ = makeMachine(OsPreset::W2k); }
  std::unique_ptr<Machine> machine_;
};

TEST_F(KernelDriverTest, LoadCreatesTheDeviceAndUnloadRemovesIt) {
  const auto image = installKernelImage(*machine_, packageFile("Pildex.SYS"));
  Win32Error error = ERROR_SUCCESS;
  EXPECT_EQ(openPildex(*machine_, &error), nullptr) << "no device before the driver loads";
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(isKernelDriverLoaded(*machine_, "Pildex"));

  ASSERT_EQ(loadKernelDriver(*machine_, "Pildex", image), ERROR_SUCCESS);
  EXPECT_TRUE(isKernelDriverLoaded(*machine_, "Pildex"));
  EXPECT_TRUE(isKernelDriverLoaded(*machine_, "PILDEX")) << "service names ignore case";
  for (std::string_view name : {"\\\\.\\ORVELPILDEX0", "\\\\.\\orvelpildex0"}) {
    auto handle = openPildex(*machine_, &error, name);
    ASSERT_NE(handle, nullptr) << name << " error " << error;
    const Reply list = request(*handle, kListBoards, {}, 1024);
    EXPECT_EQ(list.status, ERROR_SUCCESS);
    EXPECT_EQ(list.bytes, 1024u);
  }
  // The lower-case spelling names the same service, so this is a second load of a running driver
  // and not a new one.
  EXPECT_EQ(loadKernelDriver(*machine_, "pildex", image), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_EQ(unloadKernelDriver(*machine_, "Pildex"), ERROR_SUCCESS);
  EXPECT_FALSE(isKernelDriverLoaded(*machine_, "Pildex"));
  EXPECT_EQ(openPildex(*machine_, &error), nullptr);
  EXPECT_EQ(error, ERROR_FILE_NOT_FOUND);
  // Unloading twice is reported as an error of its own and is not silently accepted.
  EXPECT_EQ(unloadKernelDriver(*machine_, "Pildex"), ERROR_SERVICE_NOT_ACTIVE);
  // Loaded again after an unload, as a service started once more.
  EXPECT_EQ(loadKernelDriver(*machine_, "Pildex", image), ERROR_SUCCESS);
}

TEST_F(KernelDriverTest, OnlyThePackagesOwnDriverFileLoads) {
  const std::string good = packageFile("Pildex.SYS");
  // packageFile gives an empty string for a missing file; the cases below cut and change bytes of
  // this content, and replacing at offset 20 would throw on an empty one.
  ASSERT_FALSE(good.empty());
  struct Case {
    const char* what;
    std::string content;
  };
  // The content has to match as a whole: one byte added, removed or changed is enough for a
  // refusal, as is the other family's valid driver.
  const Case cases[] = {
      {"a planted program", "MZ\x90\x00 this would be a Windows driver"},
      {"an empty file", ""},
      {"the descriptor with one byte more", good + "\n"},
      {"the descriptor cut short", good.substr(0, good.size() - 1)},
      {"the descriptor with one byte changed", std::string(good).replace(20, 1, "X")},
      {"the 95 family's dynamic driver", packageFile("PILDEX.VXD")},
  };
  for (const auto& c : cases) {
    const auto image = installKernelImage(*machine_, c.content);
    EXPECT_EQ(loadKernelDriver(*machine_, "Pildex", image), ERROR_BAD_DRIVER) << c.what;
    // A refused load must leave nothing behind, neither a loaded service nor a device that opens.
    EXPECT_FALSE(isKernelDriverLoaded(*machine_, "Pildex")) << c.what;
    Win32Error error = ERROR_SUCCESS;
    EXPECT_EQ(openPildex(*machine_, &error), nullptr) << c.what;
  }
  EXPECT_EQ(loadKernelDriver(*machine_, "Pildex", temp_.path() / "missing.sys"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(loadKernelDriver(*machine_, "Pildex", temp_.path()), ERROR_FILE_NOT_FOUND) << "a folder is no driver";
}

TEST_F(KernelDriverTest, TwoServicesCannotCreateTheSameDevice) {
  const auto image = installKernelImage(*machine_, packageFile("Pildex.SYS"));
  ASSERT_EQ(loadKernelDriver(*machine_, "Pildex", image), ERROR_SUCCESS);
  // Both services load the same image and so claim the same device; the second is refused until
  // the first is unloaded, after which the same call succeeds.
  EXPECT_EQ(loadKernelDriver(*machine_, "Pildex2", image), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(isKernelDriverLoaded(*machine_, "Pildex2"));
  ASSERT_EQ(unloadKernelDriver(*machine_, "Pildex"), ERROR_SUCCESS);
  EXPECT_EQ(loadKernelDriver(*machine_, "Pildex2", image), ERROR_SUCCESS);
}

TEST_F(KernelDriverTest, ServiceNamesStayInsideTheStateFolder) {
  const auto image = installKernelImage(*machine_, packageFile("Pildex.SYS"));
  // The service name contains path separators and parent steps, so used unchanged as a file name
  // it would lead out of the devices folder.
  ASSERT_EQ(loadKernelDriver(*machine_, "../../escape", image), ERROR_SUCCESS);
  EXPECT_TRUE(isKernelDriverLoaded(*machine_, "../../ESCAPE"));
  // Searches the whole temporary directory, not just the state folder, so a file with this name
  // that landed beside the machine would be found too.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(temp_.path()))
    if (entry.path().filename().string().find("escape") != std::string::npos) {
      EXPECT_EQ(entry.path().parent_path(), machine_->stateDir() / "devices") << entry.path();
    }
  std::size_t records = 0;
  for (const auto& entry : std::filesystem::directory_iterator(machine_->stateDir() / "devices"))
    records += entry.path().extension() == ".driver";
  // The walk above also passes when no file name contains the word; this count proves that the
  // load did write exactly one record, and in the expected folder.
  EXPECT_EQ(records, 1u);
  EXPECT_EQ(unloadKernelDriver(*machine_, "../../escape"), ERROR_SUCCESS);
}

TEST_F(KernelDriverTest, NamesThatAreNoDeviceNames) {
  Win32Error error = ERROR_SUCCESS;
  // In turn: no device prefix, the prefix with nothing after it, a plain file path, and the prefix
  // followed by a path. They are refused as malformed, which differs from a well-formed name with
  // no device behind it.
  for (std::string_view name : {"ORVELPILDEX0", "\\\\.\\", "C:\\ORVELPILDEX0", "\\\\.\\C:\\x\\ORVELPILDEX0"}) {
    EXPECT_EQ(openPildex(*machine_, &error, name), nullptr) << name;
    EXPECT_EQ(error, ERROR_INVALID_NAME) << name;
  }
}

TEST_F(KernelDriverTest, The95FamilyHasNoKernelDrivers) {
  // The fixture already made a machine under the default name "m", so this one needs a directory
  // of its own.
  auto win98 = makeMachine(OsPreset::Win98, "m98");
  const auto image = installKernelImage(*win98, packageFile("Pildex.SYS"));
  EXPECT_EQ(loadKernelDriver(*win98, "Pildex", image), ERROR_NOT_SUPPORTED);
}

TEST_F(KernelDriverTest, RequestsWithWrongCodesBuffersOrAccess) {
  ASSERT_EQ(loadKernelDriver(*machine_, "Pildex", installKernelImage(*machine_, packageFile("Pildex.SYS"))),
            ERROR_SUCCESS);
  Win32Error error = ERROR_SUCCESS;
  auto handle = openPildex(*machine_, &error);
  ASSERT_NE(handle, nullptr);
  struct Case {
    const char* what;
    std::uint32_t code;
    std::vector<std::uint8_t> input;
    std::size_t outputSize;
    Win32Error expected;
  };
  // Sizes sit right at the limits: the list needs 1024 bytes and fails with 1023, the config needs
  // 64 and fails with 63, and the ids must be exactly 4 bytes, so 3 and 5 both fail. Setting the
  // lowest bit of a code changes its transfer method, which is enough to make the request unknown.
  const Case cases[] = {
      {"unknown function", bufferedControlCode(0x802), {}, 1024, ERROR_INVALID_FUNCTION},
      {"another device type", (0x12u << 16) | (0x800u << 2), {}, 1024, ERROR_INVALID_FUNCTION},
      {"direct method", kListBoards | 1, {}, 1024, ERROR_INVALID_FUNCTION},
      {"list into a short buffer", kListBoards, {}, 1023, ERROR_INSUFFICIENT_BUFFER},
      {"list without a buffer", kListBoards, {}, 0, ERROR_INSUFFICIENT_BUFFER},
      {"list given input", kListBoards, {1, 2, 3, 4}, 1024, ERROR_INVALID_PARAMETER},
      {"config without ids", kReadConfig, {}, 64, ERROR_INVALID_PARAMETER},
      {"config with 3 bytes of ids", kReadConfig, {0x86, 0x80, 0x00}, 64, ERROR_INVALID_PARAMETER},
      {"config with 5 bytes of ids", kReadConfig, {0x86, 0x80, 0x00, 0x10, 0}, 64, ERROR_INVALID_PARAMETER},
      {"config into a short buffer", kReadConfig, idsInput(0x8086, 0x1000), 63, ERROR_INSUFFICIENT_BUFFER},
  };
  for (const auto& c : cases) {
    const Reply reply = request(*handle, c.code, c.input, c.outputSize);
    EXPECT_EQ(reply.status, c.expected) << c.what;
    // request starts the count at 0xDEAD, so a 0 here shows that a failed call also sets it.
    EXPECT_EQ(reply.bytes, 0u) << c.what;
  }
  // A code that needs read access, on a handle opened without it: refused
  // before the driver sees it; with the access, the driver does not know it.
  const std::uint32_t readCode = bufferedControlCode(0x800) | (1u << 14);
  auto noAccess = openDevice(*machine_, kDevice, 0, 0, OPEN_EXISTING, 0, &error);
  ASSERT_NE(noAccess, nullptr);
  EXPECT_EQ(request(*noAccess, readCode, {}, 1024).status, ERROR_ACCESS_DENIED);
  EXPECT_EQ(request(*noAccess, kListBoards, {}, 1024).status, ERROR_SUCCESS) << "any-access codes need none";
  EXPECT_EQ(request(*handle, readCode, {}, 1024).status, ERROR_INVALID_FUNCTION);
  std::uint8_t out[1024];
  // request always passes a count and pairs a null buffer with size 0, so these two argument
  // errors need direct calls: a missing count, and a null buffer said to hold 1024 bytes.
  EXPECT_EQ(handle->control(kListBoards, nullptr, 0, out, sizeof out, nullptr), ERROR_INVALID_PARAMETER);
  std::uint32_t bytes = 0;
  EXPECT_EQ(handle->control(kListBoards, nullptr, 0, nullptr, 1024, &bytes), ERROR_INVALID_PARAMETER);
}

// Runs `child` in a forked process on its own Machine object and returns
// its exit status (the child must not touch the parent's objects).
int inChild(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  // _exit ends the child without running the exit handlers and static destructors it inherited
  // from the test program.
  if (pid == 0) ::_exit(child());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 100 stands for a child that did not exit normally and differs from the codes 0 and 10 to 13
  // used below.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST_F(KernelDriverTest, AnotherProcessSeesTheLoadedDriver) {
  const auto image = installKernelImage(*machine_, packageFile("Pildex.SYS"));
  ASSERT_EQ(loadKernelDriver(*machine_, "Pildex", image), ERROR_SUCCESS);
  const auto dir = machine_->dir();
  // Each step in the child has its own exit code, so a failed comparison tells which one went
  // wrong: 10 for the machine, 11 for the open, 12 for the request, 13 for the unload.
  const int opened = inChild([&] {
    std::string error;
    auto other = Machine::open(dir, &error);
    if (!other) return 10;
    Win32Error openError = ERROR_SUCCESS;
    auto handle = openDevice(*other, kDevice, GENERIC_READ, 0, OPEN_EXISTING, 0, &openError);
    if (!handle) return 11;
    Reply reply = request(*handle, kListBoards, {}, 1024);
    if (reply.status != ERROR_SUCCESS || reply.bytes != 1024) return 12;
    // The child's handle is still open at this point, and the unload is expected to succeed all
    // the same.
    return unloadKernelDriver(*other, "Pildex") == ERROR_SUCCESS ? 0 : 13;
  });
  EXPECT_EQ(opened, 0);
  // Asked through the Machine object that existed before the fork, so the state must be read
  // afresh and not remembered from the load.
  EXPECT_FALSE(isKernelDriverLoaded(*machine_, "Pildex")) << "the child's unload shows here";
}

TEST_F(KernelDriverTest, ProcessesLoadingAtOnceLoadTheDriverOnce) {
  const auto image = installKernelImage(*machine_, packageFile("Pildex.SYS"));
  const auto dir = machine_->dir();
  std::vector<pid_t> children;
  // All six children are started before the first is waited for, so that their loads can overlap.
  for (int i = 0; i < 6; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::string error;
      auto other = Machine::open(dir, &error);
      if (!other) ::_exit(10);
      // The exit code carries the result to the parent: 0 for loaded, 1 for already running, 20
      // for any other error.
      const Win32Error rc = loadKernelDriver(*other, "Pildex", image);
      ::_exit(rc == ERROR_SUCCESS ? 0 : rc == ERROR_SERVICE_ALREADY_RUNNING ? 1 : 20);
    }
    children.push_back(pid);
  }
  int loaded = 0;
  int refused = 0;
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code is meaningful only for a child that exited normally, so this is checked before
    // it is counted.
    ASSERT_TRUE(WIFEXITED(status));
    loaded += WEXITSTATUS(status) == 0;
    refused += WEXITSTATUS(status) == 1;
  }
  EXPECT_EQ(loaded, 1);
  // One load and five refusals account for all six children, so none ended with 10 or 20.
  EXPECT_EQ(refused, 5);
  EXPECT_TRUE(isKernelDriverLoaded(*machine_, "Pildex"));
}

}  // namespace
