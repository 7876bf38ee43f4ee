// Remote callers end to end: the service on one machine in one network
// namespace, the library's BroltInitEx in a thread of this test that has
// entered the other namespace. Accounts log in with their passwords over
// TLS. The installer's grant (Administrators, in the AppID's permission
// values) admits administrators; everyone else is refused, and without a
// grant nobody is admitted from the network.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "brolt/brolt.h"
#include "brolt_security.h"
#include "machine/accounts.h"
#include "machine/machine_impl.h"
#include "namespace_pair.h"
#include "service_process.h"
#include "temp_dir.h"
#include "winsys/account_passwords.h"
#include "winsys/atomic_file.h"
#include "winsys/credential_store.h"
#include "winsys/process_ui_host.h"
#include "winsys/registry.h"
#include "winsys/scram_secrets.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
using winsys::com::UniqueFd;

constexpr int kSubnet = 78;
constexpr const char* kServer = "10.78.0.1";
constexpr std::uint16_t kPort = 47110;  // the library's default: the client has no machine
constexpr const char* kAdminPassword = "Adm1n pass-phrase";
constexpr const char* kPlainPassword = "bobs own password";
constexpr std::uint32_t kPlainUid = 3999997;
// Passed to the service as LoginDelayMs, and compared with the measured time in the last test.
constexpr int kDelayMs = 1500;

// Runs `work` on a thread that has entered the namespace.
void inNamespace(const std::string& name, const std::function<void()>& work) {
  // setns affects the calling thread alone, so the work gets a thread of its own. Sockets opened
  // by `work` belong to the entered namespace. The join keeps the captured references valid and
  // lets callers read results right after. When an ASSERT fails before `work`, the lambda returns
  // and `work` doesn't run.
  std::thread thread([&] {
    UniqueFd ns(open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(ns) << name;
    ASSERT_EQ(setns(ns.get(), CLONE_NEWNET), 0) << std::strerror(errno);
    work();
  });
  thread.join();
}

// Gives each test a machine with two accounts that have passwords, an administrators' grant, a TCP
// endpoint and a running service in namespace a. Clients run in namespace b. Tests usually set the
// answers to the library's questions, store a login if they need one, connect through
// connectAndCall, then check both the service's log and the client's credential store.
class RemoteEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping here also skips the test body, but TearDown still runs, so it has to cope with
    // members that were never set.
    namespaces_ = std::make_unique<halvane::test::NamespacePair>("brem", kSubnet);
    if (!namespaces_->ready()) GTEST_SKIP() << namespaces_->reason();
    machine_ = std::make_unique<TempMachine>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    machine_->writeConfig("[Service]\nHostAdapters=0\nLoginDelayMs=" + std::to_string(kDelayMs) + "\n");
    addPlainAccount();
    // The administrator is the machine's current user; Bob is the plain account added above.
    admin_ = machine_->machine().toUtf8(machine_->machine().userName()).value();
    std::string error;
    // A machine opened now sees the account just added.
    auto fresh = winsys::Machine::open(machine_->dir(), &error);
    ASSERT_TRUE(fresh) << error;
    ASSERT_EQ(winsys::setAccountPassword(*fresh, admin_, kAdminPassword, &error), 0u) << error;
    ASSERT_EQ(winsys::setAccountPassword(*fresh, "Bob", kPlainPassword, &error), 0u) << error;
    // Grant and endpoint are written before the service starts, so it finds its port when it comes
    // up.
    grantAdministrators(*fresh);
    setEndpoint();
    // The caller's own files: its credential store, and no machine.
    setenv("XDG_CONFIG_HOME", (home_.path() / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
    unsetenv("WINSYS_MACHINE");
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
        "ip", "netns", "exec", namespaces_->a(), BROLTCTL_BINARY, "--machine", machine_->dir().string()});
    // Both the local socket and the TCP port must be up. A client that came too early would get
    // 0x0E000002, the same status as a refused login.
    ASSERT_TRUE(waitUntilServing(machine_->socketPath(), *service_)) << machine_->log();
    ASSERT_TRUE(machine_->waitForLog("remote access on: listening on TCP port 47110")) << machine_->log();
  }
  void TearDown() override {
    // The process-wide pointer refers to ui_, so it is cleared before the fixture destroys that
    // object.
    winsys::setProcessUiHost(nullptr);
    service_.reset();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }

  // Edits the configuration file on disk, not the machine object already open. Bob belongs to
  // Users and not to Administrators, so he can log in but the grant doesn't cover him.
  void addPlainAccount() {
    std::string error;
    auto config = winsys::machine::loadConfig(machine_->dir(), &error);
    ASSERT_TRUE(config) << error;
    config->accounts.push_back(
        {kPlainUid, "Bob", winsys::machine::accountSid(config->machineSid, kPlainUid), {"Users"}});
    ASSERT_TRUE(winsys::machine::configToIni(*config).save(machine_->dir() / winsys::machine::kIniName, &error))
        << error;
  }
  // What the package's installer does: the Administrators group may start
  // and call the service.
  void grantAdministrators(winsys::Machine& machine) {
    std::vector<std::string> boxes;
    // Trouble is reported through message boxes, so an empty list means the grant was written.
    // boxes.front() is evaluated only when the assertion fails, that is, when there is a box.
    sorvalen::setSecurityInfoForBrolt(machine, [&](const sorvalen::MessageBoxRequest& box) { boxes.push_back(box.text); });
    ASSERT_TRUE(boxes.empty()) << boxes.front();
  }
  void setEndpoint() {
    winsys::Registry& registry = machine_->machine().registry();
    winsys::HKEY key = 0;
    ASSERT_EQ(registry.createKey(winsys::HKEY_CLASSES_ROOT, std::string("AppID\\") + brolt::kAppIdText,
                                 winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_WRITE, &key),
              winsys::ERROR_SUCCESS);
    // The text becomes "ncacn_ip_tcp,0,47110": the protocol sequence first, the port last.
    registry.setValue(key, "Endpoints", winsys::REG_SZ, winsys::regString("ncacn_ip_tcp,0," + std::to_string(kPort)));
    registry.closeKey(key);
  }
  // The questions the library asks are answered from this list.
  void answer(std::deque<std::string> answers) {
    quiet_.reset(std::fopen("/dev/null", "r"));
    ui_ = winsys::makeHeadlessUiHost(winsys::AnswerQueue(std::move(answers)), quiet_.get(), nullptr);
    winsys::setProcessUiHost(ui_.get());
  }
  // Puts the password in as pending: the first successful login is expected to replace it with
  // derived keys. It is saved to disk because the library loads the store for itself.
  void storeLogin(const std::string& host, const std::string& user, const std::string& password) {
    std::string error;
    auto store = winsys::CredentialStore::load(winsys::CredentialStore::defaultPath(), &error);
    ASSERT_TRUE(store) << error;
    winsys::CredentialEntry entry;
    entry.host = host;
    entry.user = user;
    entry.pendingPassword = password;
    store->put(entry);
    ASSERT_EQ(store->save(&error), 0u) << error;
  }
  // Loads the file anew on each call, so it shows what the library wrote during the last
  // connection.
  std::optional<winsys::CredentialEntry> storedFor(const std::string& host) {
    std::string error;
    auto store = winsys::CredentialStore::load(winsys::CredentialStore::defaultPath(), &error);
    EXPECT_TRUE(store) << error;
    return store ? store->find(host) : std::nullopt;
  }
  // BroltInitEx and, when connected, one call, in the client's namespace.
  struct Session {
    BroltStatus init = 0;
    BroltStatus devices = 0;
    std::chrono::milliseconds took{0};
  };
  // The time covers BroltInitEx alone, including any wait the service imposes on the login.
  // BroltDeInit runs after a failed init too, so the next session starts from a clean state.
  Session connectAndCall(const std::string& host) {
    Session session;
    inNamespace(namespaces_->b(), [&] {
      const auto start = std::chrono::steady_clock::now();
      session.init = BroltInitEx(host.c_str());
      session.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if (session.init == BROLT_SUCCESS) {
        // No buffer and size 0: the call is there to show that a method gets through to the
        // service, not to read devices.
        std::uint32_t count = 0, size = 0;
        session.devices = BroltEnumerateDevices(&count, nullptr, &size);
      }
      BroltDeInit();
    });
    return session;
  }

  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  // Members are destroyed in reverse order, so the service stops before its machine's directory
  // and the namespaces go away, and ui_ goes before the stream it was given.
  std::unique_ptr<halvane::test::NamespacePair> namespaces_;
  std::unique_ptr<TempMachine> machine_;
  std::unique_ptr<ServiceProcess> service_;
  halvane::test::TempDir home_{"brem-home"};
  std::string admin_;
  std::unique_ptr<std::FILE, FileCloser> quiet_;
  std::unique_ptr<winsys::UiHost> ui_;
};

// Covers the stored login from start to finish: the first connection uses the pending password,
// the second uses the keys that replaced it.
TEST_F(RemoteEndToEnd, AnAdministratorWithTheRightPasswordCallsAMethod) {
  answer({});  // nothing to ask: the store has the login
  storeLogin(kServer, admin_, kAdminPassword);
  const Session first = connectAndCall(kServer);
  ASSERT_EQ(first.init, BROLT_SUCCESS) << machine_->log();
  EXPECT_EQ(first.devices, BROLT_SUCCESS);
  EXPECT_TRUE(machine_->waitForLog("logged in as '" + admin_ + "' and is admitted")) << machine_->log();

  // The first login replaced the password with the server's salted keys and
  // pinned the certificate.
  auto entry = storedFor(kServer);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->pendingPassword);
  ASSERT_TRUE(entry->login);
  // 64 characters is the length of 32 bytes written in hex.
  EXPECT_EQ(entry->certificatePin.size(), 64u);
  std::string stored;
  // Searches the raw file instead of the parsed entry, so a password left in any field, plain or
  // in base64, would be found.
  ASSERT_EQ(winsys::readWholeFile(winsys::CredentialStore::defaultPath(), stored), 0u);
  EXPECT_EQ(stored.find(kAdminPassword), std::string::npos);
  EXPECT_EQ(stored.find(winsys::toBase64(kAdminPassword)), std::string::npos);

  // The salted keys log in again, with nothing asked.
  const Session second = connectAndCall(kServer);
  EXPECT_EQ(second.init, BROLT_SUCCESS) << machine_->log();
  // The 2 asks for two such lines in the log; without it the line from the first login would
  // satisfy the wait.
  EXPECT_TRUE(machine_->waitForLog("and is admitted", 2)) << machine_->log();
}

TEST_F(RemoteEndToEnd, APasswordAskedIsKeptOnlyWhenTheUserSaysSo) {
  // Each connection asks for the password and then whether to keep it. The "no" leaves nothing to
  // log in with, so the second connection asks again and takes the last two answers.
  answer({kAdminPassword, "no", kAdminPassword, "yes"});
  EXPECT_EQ(connectAndCall(kServer).init, BROLT_SUCCESS) << machine_->log();
  auto entry = storedFor(kServer);
  ASSERT_TRUE(entry) << "the pin is kept";
  // The certificate pin is stored even so, since it is no secret and lets later connections
  // recognize the server.
  EXPECT_FALSE(entry->login || entry->pendingPassword) << "no secret without the user's yes";
  EXPECT_EQ(entry->certificatePin.size(), 64u);

  EXPECT_EQ(connectAndCall(kServer).init, BROLT_SUCCESS) << machine_->log();
  entry = storedFor(kServer);
  ASSERT_TRUE(entry && entry->login) << "kept after the yes";
  EXPECT_EQ(entry->user, admin_);
}

// With nothing stored, an address where nothing listens fails without a
// question: the one answer given is still there for the server after it.
TEST_F(RemoteEndToEnd, NoPasswordIsAskedForAnAddressWhereNothingListens) {
  // If the first attempt took the password, the second would be left with "no" as its password and
  // fail, and the log would show a failed login.
  answer({kAdminPassword, "no"});
  // The same status comes back for a refused login, so the status alone doesn't tell that no
  // password was asked. The checks below do.
  EXPECT_EQ(connectAndCall("10.78.0.2").init, 0x0E000002u);  // the client's own address
  EXPECT_EQ(connectAndCall(kServer).init, BROLT_SUCCESS) << machine_->log();
  EXPECT_EQ(machine_->log().find("failed login"), std::string::npos) << machine_->log();
}

// The service reads the machine's accounts at each login: one added by the
// administrator while it runs logs in without a restart.
TEST_F(RemoteEndToEnd, AnAccountAddedWhileTheServiceRunsLogsIn) {
  std::string error;
  auto config = winsys::machine::loadConfig(machine_->dir(), &error);
  ASSERT_TRUE(config) << error;
  // Carol is in Administrators, so the grant made in SetUp covers her and no permission has to
  // change. Her number is one above Bob's to keep the accounts' SIDs apart.
  config->accounts.push_back({kPlainUid + 1, "Carol",
                              winsys::machine::accountSid(config->machineSid, kPlainUid + 1), {"Administrators"}});
  ASSERT_TRUE(winsys::machine::configToIni(*config).save(machine_->dir() / winsys::machine::kIniName, &error))
      << error;
  // Opened after the save, as in SetUp, because a machine opened earlier wouldn't know Carol.
  auto fresh = winsys::Machine::open(machine_->dir(), &error);
  ASSERT_TRUE(fresh) << error;
  ASSERT_EQ(winsys::setAccountPassword(*fresh, "Carol", kAdminPassword, &error), 0u) << error;
  answer({});
  storeLogin(kServer, "Carol", kAdminPassword);
  EXPECT_EQ(connectAndCall(kServer).init, BROLT_SUCCESS) << machine_->log();
  EXPECT_TRUE(machine_->waitForLog("logged in as 'Carol' and is admitted")) << machine_->log();
}

TEST_F(RemoteEndToEnd, TheWrongPasswordIsRefusedAndLoggedWithoutIt) {
  // One answer is enough: a refused password doesn't lead to the question whether to keep it.
  answer({"not the password"});
  const Session session = connectAndCall(kServer);
  EXPECT_EQ(session.init, 0x0E000002u);
  ASSERT_TRUE(machine_->waitForLog("failed login of '" + admin_ + "' from tcp 10.78.0.2")) << machine_->log();
  // Searches the whole log, since a mistyped password is often close to the real one and must not
  // be written down.
  EXPECT_EQ(machine_->log().find("not the password"), std::string::npos);
  EXPECT_EQ(machine_->log().find("and is admitted"), std::string::npos);
  auto entry = storedFor(kServer);
  // An entry may exist, for instance to hold the certificate pin, but it must have no login keys.
  EXPECT_TRUE(!entry || !entry->login) << "a refused login stores no keys";
}

// Bob's password is right, so the log reports him as logged in and then denied. Proving who he is
// and being allowed to call are separate steps.
TEST_F(RemoteEndToEnd, APlainAccountIsRefused) {
  answer({});
  storeLogin(kServer, "Bob", kPlainPassword);
  EXPECT_EQ(connectAndCall(kServer).init, 0x0E000002u);
  EXPECT_TRUE(machine_->waitForLog("logged in as 'Bob': access denied")) << machine_->log();
}

TEST_F(RemoteEndToEnd, WithoutAGrantAnAdministratorIsRefusedFromTheNetwork) {
  // The machine-wide defaults admit local administrators only.
  winsys::Registry& registry = machine_->machine().registry();
  winsys::HKEY key = 0;
  ASSERT_EQ(registry.openKey(winsys::HKEY_CLASSES_ROOT, std::string("AppID\\") + brolt::kAppIdText,
                             winsys::KEY_WRITE, &key),
            winsys::ERROR_SUCCESS);
  // The service is already running when the value is deleted and still refuses the login, so the
  // permission has to be looked up at the login and not just at startup.
  ASSERT_EQ(registry.deleteValue(key, "AccessPermission"), winsys::ERROR_SUCCESS);
  registry.closeKey(key);
  answer({});
  storeLogin(kServer, admin_, kAdminPassword);
  EXPECT_EQ(connectAndCall(kServer).init, 0x0E000002u);
  EXPECT_TRUE(machine_->waitForLog("logged in as '" + admin_ + "': access denied")) << machine_->log();
  EXPECT_TRUE(machine_->waitForLog("no AccessPermission grants it")) << machine_->log();
}

// Sends a valid frame of the protocol where the service expects a TLS handshake. The frame must
// not be answered, even though its content would be acceptable on the local socket.
TEST_F(RemoteEndToEnd, APlainTcpClientSendingFramesAtOnceIsDropped) {
  std::string heard;
  inNamespace(namespaces_->b(), [&] {
    UniqueFd fd;
    std::string error;
    ASSERT_EQ(winsys::com::connectRemoteServer(kServer, kPort, {}, &fd, &error), winsys::com::S_OK) << error;
    const auto frame = brolt::wire::encodeRequest(
        brolt::wire::ActivateRequest{brolt::CLSID_TrafficClassControl, brolt::IID_ITrafficClassControl});
    // The service may close the connection at any moment; MSG_NOSIGNAL turns that into an error
    // return instead of a SIGPIPE that would end the test process.
    send(fd.get(), frame.data(), frame.size(), MSG_NOSIGNAL);
    char buffer[4096];
    for (;;) {
      // Collects until the service closes, an error occurs or 15 seconds pass in silence. Bytes
      // may well arrive, such as a TLS alert, so the check below looks for the protocol's own mark
      // instead of demanding an empty answer.
      pollfd p{fd.get(), POLLIN, 0};
      if (poll(&p, 1, 15000) <= 0) break;
      const ssize_t got = recv(fd.get(), buffer, sizeof buffer, 0);
      if (got <= 0) break;
      heard.append(buffer, static_cast<std::size_t>(got));
    }
  });
  EXPECT_EQ(heard.find("BRLT"), std::string::npos) << "no frame of the protocol comes back";
  EXPECT_TRUE(machine_->waitForLog("dropped tcp 10.78.0.2")) << machine_->log();
  EXPECT_NE(machine_->log().find("TLS handshake failed"), std::string::npos) << machine_->log();
}

// What crosses the wire, caught by a forwarder in the client's namespace:
// no password in any form, and replayed to the service it logs nobody in.
TEST_F(RemoteEndToEnd, TheTranscriptHoldsNoPasswordAndDoesNotReplay) {
  answer({});
  storeLogin("127.0.0.1", admin_, kAdminPassword);
  std::mutex mutex;
  std::string fromClient, fromServer;
  std::atomic<bool> listening{false};
  std::thread forwarder([&] {
    inNamespace(namespaces_->b(), [&] {
      UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      const int on = 1;
      setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(kPort);
      ASSERT_EQ(bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ASSERT_EQ(listen(listener.get(), 1), 0);
      // Set after listen, so a client that sees the flag can connect even before accept is called.
      listening = true;
      UniqueFd client(accept(listener.get(), nullptr, nullptr));
      UniqueFd server;
      std::string error;
      ASSERT_EQ(winsys::com::connectRemoteServer(kServer, kPort, {}, &server, &error), winsys::com::S_OK) << error;
      char buffer[16384];
      for (;;) {
        // Index 0 is the client and 1 the server, so 1 - i is the opposite side. A hangup or error
        // also sets revents; recv then returns zero or less, which ends the loop and closes both
        // connections.
        pollfd fds[2] = {{client.get(), POLLIN, 0}, {server.get(), POLLIN, 0}};
        if (poll(fds, 2, 20000) <= 0) break;
        bool done = false;
        for (int i = 0; i < 2 && !done; ++i) {
          if (!fds[i].revents) continue;
          const ssize_t got = recv(fds[i].fd, buffer, sizeof buffer, 0);
          if (got <= 0) {
            done = true;
            break;
          }
          {
            std::lock_guard lock(mutex);
            (i == 0 ? fromClient : fromServer).append(buffer, static_cast<std::size_t>(got));
          }
          // Forwards the bytes unchanged, so TLS runs between client and service and the forwarder
          // sees just what an observer of the wire would.
          send(fds[1 - i].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL);
        }
        if (done) break;
      }
    });
  });
  while (!listening) std::this_thread::yield();
  const Session session = connectAndCall("127.0.0.1");
  // The forwarder ends when the client disconnects in BroltDeInit. Joining first means both
  // transcripts are complete and no longer being written when they are read.
  forwarder.join();
  ASSERT_EQ(session.init, BROLT_SUCCESS) << machine_->log();
  ASSERT_FALSE(fromClient.empty());
  auto entry = storedFor("127.0.0.1");
  ASSERT_TRUE(entry && entry->login);
  // The salted key is worth searching for as well, because it logs in without the password.
  const std::string salted(winsys::keyBytes(entry->login->saltedPassword));
  const std::string both = fromClient + fromServer;
  // Looks for the password and the salted key in plain, hex and base64 form. "n=" followed by the
  // name is how a SCRAM message carries the user, so finding it would mean the login exchange had
  // crossed outside the encryption.
  for (const std::string& secret : {std::string(kAdminPassword), winsys::toBase64(kAdminPassword),
                                    winsys::toHex(kAdminPassword), salted, winsys::toHex(salted),
                                    winsys::toBase64(salted), std::string("n=" + admin_)})
    EXPECT_EQ(both.find(secret), std::string::npos) << "found on the wire: " << secret;

  // The client's bytes sent again on a new connection log nobody in.
  const std::size_t admittedBefore = machine_->logCount("and is admitted");
  inNamespace(namespaces_->b(), [&] {
    UniqueFd fd;
    std::string error;
    ASSERT_EQ(winsys::com::connectRemoteServer(kServer, kPort, {}, &fd, &error), winsys::com::S_OK) << error;
    send(fd.get(), fromClient.data(), fromClient.size(), MSG_NOSIGNAL);
    char buffer[4096];
    pollfd p{fd.get(), POLLIN, 0};
    // What comes back is thrown away; the loop just waits until the service hangs up or stays
    // silent for 15 seconds.
    while (poll(&p, 1, 15000) > 0 && recv(fd.get(), buffer, sizeof buffer, 0) > 0) {
    }
  });
  EXPECT_TRUE(machine_->waitForLog("dropped tcp 10.78.0.2")) << machine_->log();
  EXPECT_EQ(machine_->logCount("and is admitted"), admittedBefore) << machine_->log();
}

// After a failed login, the next attempt from that address (or at that
// account) has its proof checked only after the configured delay, measured
// from the first one's turn; meanwhile the service serves its other clients.
TEST_F(RemoteEndToEnd, TheLoginAfterAFailureWaitsItsTurnWithoutHoldingOthers) {
  // One wrong password for each of the two attempts. Nothing is stored after the first, so the
  // second asks again.
  answer({"wrong one", "wrong two"});
  const Session first = connectAndCall(kServer);
  EXPECT_EQ(first.init, 0x0E000002u);
  // Failures are counted separately for the address and for the account. Waiting for this line
  // makes sure the first failure is on record before the second attempt starts.
  ASSERT_TRUE(machine_->waitForLog("failure 1 from 10.78.0.2 and 1 for the account")) << machine_->log();

  std::atomic<bool> servedMeanwhile{false};
  // The second login blocks until its turn, so it runs on a thread and leaves the test free to act
  // as the other client.
  std::thread second([&] {
    const Session session = connectAndCall(kServer);
    EXPECT_EQ(session.init, 0x0E000002u);
    // The delay runs from the first login's turn, and part of it has passed when this one starts.
    // So half of it, 750 of 1500 milliseconds, is the least demanded.
    EXPECT_GE(session.took.count(), kDelayMs / 2) << "the login waited for its turn";
  });
  // While the second login waits, a local client is served.
  ASSERT_TRUE(machine_->waitForLog("held back the login of '" + admin_ + "' from tcp 10.78.0.2")) << machine_->log();
  WireClient local(machine_->socketPath());
  // The local call must succeed while "failure 2" is still missing from the log; that order shows
  // it was served during the wait and not after it.
  servedMeanwhile = local.activate() && machine_->logCount("failure 2 from") == 0;
  second.join();
  EXPECT_TRUE(servedMeanwhile) << machine_->log();
  // Being held back doesn't let the login off: its proof is still checked afterwards and raises
  // both counts to 2.
  EXPECT_TRUE(machine_->waitForLog("failure 2 from 10.78.0.2 and 2 for the account")) << machine_->log();
}

}  // namespace
}  // namespace broltctl
