// BroltInit and BroltInitEx end to end through the COM-style binding: the
// registered server started on demand, the remote connection over loopback
// TCP, and every way of failing to reach the service giving BROLT_E_SERVICE.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "brolt/brolt.h"
#include "com_test_machine.h"
#include "connection.h"
#include "fake_service.h"
#include "remote_login.h"
#include "server_certificate.h"
#include "temp_dir.h"
#include "tls_channel.h"
#include "tls_relay.h"
#include "winsys/com.h"
#include "winsys/process_ui_host.h"
#include "winsys/registry.h"
#include "winsys/scram_secrets.h"

namespace brolt_test {
namespace {

using namespace winsys::com;

class InitTest : public ComTestMachine {
 protected:
  void TearDown() override {
    if (brolt::client::connectionState()) BroltDeInit();
    while (apartmentDepth() > 0) uninitializeApartment();
    ComTestMachine::TearDown();
  }
  void configureEndpoint(std::uint16_t port) {
    setString(std::string("CLSID\\") + brolt::kClsidText, "AppID", brolt::kAppIdText);
    setString(std::string("AppID\\") + brolt::kAppIdText, "Endpoints", "ncacn_ip_tcp,0," + std::to_string(port));
  }
};

TEST_F(InitTest, UnregisteredServiceIsAServiceError) {
  EXPECT_EQ(BROLT_E_SERVICE, BroltInit());
  EXPECT_EQ(nullptr, brolt::client::connectionState());
}

TEST_F(InitTest, ServerThatCannotStartIsAServiceError) {
  for (const char* command : {"C:\\WINNT\\System32\\Missing.exe", "/bin/true"}) {
    registerServer(command);
    EXPECT_EQ(BROLT_E_SERVICE, BroltInit()) << command;
    EXPECT_EQ(nullptr, brolt::client::connectionState());
  }
}

TEST_F(InitTest, StartsTheRegisteredServerWhenNoneRunsAndTalksToIt) {
  registerServer(std::string("\"") + BROLT_TEST_SERVER_PATH + "\"");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The test server serves one client and ends: each round starts it anew.
    ASSERT_EQ(BROLT_SUCCESS, BroltInit());
    EXPECT_NE(nullptr, brolt::client::connectionState());
    EXPECT_EQ(1u, apartmentDepth());
    EXPECT_EQ(BROLT_SUCCESS, BroltControlMode("eth0", 1));
    std::uint32_t count = 9;
    std::uint32_t size = 0;
    EXPECT_EQ(BROLT_SUCCESS, BroltEnumerateDevices(&count, nullptr, &size));
    EXPECT_EQ(0u, count);
    BroltDeInit();
    EXPECT_EQ(0u, apartmentDepth());
  }
}

// A service on loopback TCP, serving one connection as the control service
// does: TLS, the login (any account name, password kFakePassword), then the
// wire protocol through the relay.
constexpr const char* kFakePassword = "fake service password";

class TcpFake {
 public:
  TcpFake() {
    std::string error;
    auto files = broltctl::ensureServerCertificate(dir_.path() / "tls", "FAKE", &error);
    EXPECT_TRUE(files) << error;
    tls_ = brolt::remote::makeServerContext(files->certificate.string(), files->key.string(), &error);
    EXPECT_TRUE(tls_) << error;
    verifier_ = winsys::makeScramVerifier(kFakePassword, &error, winsys::kScramMinIterations).value();
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(0, ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    EXPECT_EQ(0, ::listen(listener_.get(), 4));
    // Connections one after the other until one logs in and is served, as
    // the service takes them: the library first only checks that the server
    // answers, then connects again to log in.
    thread_ = std::thread([this] {
      for (;;) {
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) return;
        namespace remote = brolt::remote;
        const auto deadline = remote::Clock::now() + std::chrono::seconds(20);
        auto channel = std::make_unique<remote::TlsChannel>(tls_.get(), std::move(client), true);
        std::string why;
        if (channel->handshake(deadline, &why) != remote::IoStatus::Ok) continue;
        remote::ServerLoginHooks hooks;
        hooks.lookup = [this](const std::string& name) { return remote::LoginVerifier{name, verifier_}; };
        hooks.admit = [](const std::string&) { return true; };
        hooks.decoySalt = [](const std::string& name) { return remote::decoySalt("the fake's secret", name); };
        if (remote::serveLogin(*channel, hooks, deadline).outcome != remote::ServerLoginResult::Outcome::Admitted)
          continue;
        UniqueFd plain;
        auto relay = remote::TlsRelay::start(std::move(channel), &plain, &why);
        if (relay) brolt::wire::serveConnection(plain.get(), service_);
        return;
      }
    });
  }
  ~TcpFake() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  FakeService& service() { return service_; }

 private:
  halvane::test::TempDir dir_{"tcpfake"};
  brolt::remote::SslContext tls_;
  winsys::ScramVerifier verifier_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  FakeService service_;
  std::thread thread_;
};

TEST_F(InitTest, InitExConnectsOverTcpToTheConfiguredPort) {
  // The password is asked (and not kept); the caller's store is the test's.
  halvane::test::TempDir config("initex");
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> quiet(std::fopen("/dev/null", "r"), &std::fclose);
  auto ui = winsys::makeHeadlessUiHost(winsys::AnswerQueue({kFakePassword, "no", kFakePassword, "no"}), quiet.get(),
                                       nullptr);
  winsys::setProcessUiHost(ui.get());
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TcpFake fake;
    configureEndpoint(fake.port());
    ASSERT_EQ(BROLT_SUCCESS, BroltInitEx(host));
    EXPECT_EQ(BROLT_SUCCESS, BroltRemoveAllClasses("eth1", 2));
    const RecordedCall call = fake.service().lastCall();
    EXPECT_EQ("RemoveAllClasses", call.method);
    EXPECT_EQ("eth1", call.device);
    EXPECT_EQ(2, call.kindOrMode);
    BroltDeInit();
  }
  winsys::setProcessUiHost(nullptr);
  unsetenv("XDG_CONFIG_HOME");
}

// HKLM\SOFTWARE\Halvane\Brolt CallTimeoutMs, as the client's machine holds it.
void setCallTimeout(winsys::Registry& registry, std::uint32_t type, const std::vector<std::uint8_t>& data) {
  winsys::HKEY raw = 0;
  ASSERT_EQ(winsys::ERROR_SUCCESS,
            registry.createKey(winsys::HKEY_LOCAL_MACHINE, brolt::client::kSettingsKey, winsys::REG_OPTION_NON_VOLATILE,
                               winsys::KEY_ALL_ACCESS, &raw));
  winsys::RegKey key(registry, raw);
  ASSERT_EQ(winsys::ERROR_SUCCESS, registry.setValue(key.get(), brolt::client::kCallTimeoutValue, type, data));
}

struct TimeoutSetting {
  const char* name;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
  std::chrono::milliseconds expected;
};

class CallTimeoutSetting : public InitTest, public ::testing::WithParamInterface<TimeoutSetting> {};

TEST_P(CallTimeoutSetting, ComesFromTheMachineWithinItsRange) {
  const TimeoutSetting& c = GetParam();
  if (c.type != winsys::REG_NONE) setCallTimeout(registry(), c.type, c.data);
  EXPECT_EQ(c.expected, brolt::client::callTimeoutOf(registry()));
}

INSTANTIATE_TEST_SUITE_P(
    Values, CallTimeoutSetting,
    ::testing::Values(
        TimeoutSetting{"missing", winsys::REG_NONE, {}, std::chrono::milliseconds(30000)},
        TimeoutSetting{"set", winsys::REG_DWORD, winsys::regDword(250), std::chrono::milliseconds(250)},
        TimeoutSetting{"smallest", winsys::REG_DWORD, winsys::regDword(10), std::chrono::milliseconds(10)},
        TimeoutSetting{"below_the_range", winsys::REG_DWORD, winsys::regDword(9), std::chrono::milliseconds(30000)},
        TimeoutSetting{"above_the_range", winsys::REG_DWORD, winsys::regDword(3600001),
                       std::chrono::milliseconds(30000)},
        TimeoutSetting{"text", winsys::REG_SZ, winsys::regString("250"), std::chrono::milliseconds(30000)}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that takes the connection and never answers: BroltInit gives up
// after the machine's call time-out.
TEST_F(InitTest, AServiceThatNeverAnswersFailsAfterTheCallTimeOut) {
  registerServer("/no/such/program");  // never started: something listens already
  setCallTimeout(registry(), winsys::REG_DWORD, winsys::regDword(50));
  UniqueFd listener, lock;
  ASSERT_EQ(winsys::ERROR_SUCCESS, listenLocalServer(machine(), brolt::CLSID_TrafficClassControl, &listener, &lock));
  EXPECT_EQ(BROLT_E_SERVICE, BroltInit());
  EXPECT_EQ(nullptr, brolt::client::connectionState());
}

// A variable of the environment set (or unset) for the object's life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Without a machine named and without a default one, BroltInit fails at once
// and leaves no machine behind.
TEST(InitWithoutMachine, IsAServiceErrorAndCreatesNoMachine) {
  char pattern[] = "/tmp/brolt-home-XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern));
  const std::filesystem::path home = pattern;
  {
    ScopedVariable noMachine("WINSYS_MACHINE", nullptr);
    ScopedVariable data("XDG_DATA_HOME", (home / "data").c_str());
    ScopedVariable user("HOME", home.c_str());
    EXPECT_EQ(BROLT_E_SERVICE, BroltInit());
    EXPECT_EQ(nullptr, brolt::client::connectionState());
    BroltDeInit();
  }
  EXPECT_TRUE(std::filesystem::is_empty(home)) << "no machine, no folder for one";
  std::filesystem::remove_all(home);
}

TEST_F(InitTest, InitExToAMachineWhereNothingListensIsAServiceError) {
  std::uint16_t port;
  {
    TcpFake probe;  // take a free port, then let it go
    port = probe.port();
  }
  configureEndpoint(port);
  EXPECT_EQ(BROLT_E_SERVICE, BroltInitEx("127.0.0.1"));
  EXPECT_EQ(nullptr, brolt::client::connectionState());
}

}  // namespace
}  // namespace brolt_test
