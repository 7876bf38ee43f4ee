// Callers from the network that break the rules, against the real BroltCtl
// program in a network namespace of the test's own (clients on its
// loopback, each 127.0.0.x a source address of its own): a flood of bare
// connections, many connections from one address, a password guesser who
// reconnects after each refusal, held logins that must not hold threads,
// and names probed for their salt.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "namespace_pair.h"
#include "remote_login.h"
#include "service_process.h"
#include "tls_channel.h"
#include "winsys/account_passwords.h"
#include "winsys/registry.h"
#include "brolt/traffic_class_control.h"

namespace broltctl {
namespace {

using namespace broltctl::testing;
using winsys::com::UniqueFd;
namespace remote = brolt::remote;

constexpr int kSubnet = 81;
constexpr std::uint16_t kPort = 47111;
constexpr const char* kPassword = "the right pass-phrase";

std::size_t threadsOf(pid_t pid) {
  std::size_t count = 0;
  if (DIR* tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

class RemoteHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    namespaces_ = std::make_unique<halvane::test::NamespacePair>("brhx", kSubnet);
    if (!namespaces_->ready()) GTEST_SKIP() << namespaces_->reason();
    machine_ = std::make_unique<TempMachine>(::testing::UnitTest::GetInstance()->current_test_info()->name());
    admin_ = machine_->machine().toUtf8(machine_->machine().userName()).value();
    std::string error;
    ASSERT_EQ(winsys::setAccountPassword(machine_->machine(), admin_, kPassword, &error), 0u) << error;
    winsys::Registry& registry = machine_->machine().registry();
    winsys::HKEY key = 0;
    ASSERT_EQ(registry.createKey(winsys::HKEY_CLASSES_ROOT, std::string("AppID\\") + brolt::kAppIdText,
                                 winsys::REG_OPTION_NON_VOLATILE, winsys::KEY_WRITE, &key),
              winsys::ERROR_SUCCESS);
    registry.setValue(key, "Endpoints", winsys::REG_SZ, winsys::regString("ncacn_ip_tcp,0," + std::to_string(kPort)));
    registry.closeKey(key);
    client_ = remote::makeClientContext(&error);
    ASSERT_TRUE(client_) << error;
  }

  void start(const std::string& settings) {
    machine_->writeConfig("[Service]\nHostAdapters=0\nLoginTimeoutMs=30000\n" + settings);
    const std::size_t startsBefore = machine_->logCount("remote access on");
    service_ = std::make_unique<ServiceProcess>(std::vector<std::string>{
        "ip", "netns", "exec", namespaces_->a(), BROLTCTL_BINARY, "--machine", machine_->dir().string()});
    ASSERT_TRUE(waitUntilServing(machine_->socketPath(), *service_)) << machine_->log();
    ASSERT_TRUE(machine_->waitForLog("remote access on: listening on TCP port " + std::to_string(kPort),
                                     startsBefore + 1))
        << machine_->log();
  }

  // A TCP connection to the service from `source` (127.0.0.x), made in the
  // service's namespace; the socket stays there whichever thread uses it.
  UniqueFd connectFrom(const std::string& source) {
    UniqueFd fd;
    std::thread thread([&] {
      UniqueFd ns(open(("/var/run/netns/" + namespaces_->a()).c_str(), O_RDONLY | O_CLOEXEC));
      if (!ns || setns(ns.get(), CLONE_NEWNET) != 0) return;
      UniqueFd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source.c_str(), &local.sin_addr);
      sockaddr_in server{};
      server.sin_family = AF_INET;
      server.sin_port = htons(kPort);
      inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
      if (bind(s.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
          connect(s.get(), reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
        return;
      fd = std::move(s);
    });
    thread.join();
    EXPECT_TRUE(fd) << "cannot connect from " << source;
    return fd;
  }

  // Whether the service closed the connection (within `limit`).
  static bool closedByService(int fd, int limitMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, limitMs) <= 0) return false;
    char byte;
    return recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
  }

  // TLS and the client's first login message naming `user`; the challenge
  // is not waited for.
  std::unique_ptr<remote::TlsChannel> beginLogin(const std::string& source, const std::string& user) {
    auto channel = std::make_unique<remote::TlsChannel>(client_.get(), connectFrom(source), false);
    std::string error;
    const auto deadline = remote::Clock::now() + std::chrono::seconds(20);
    EXPECT_EQ(channel->handshake(deadline, &error), remote::IoStatus::Ok) << error;
    const std::string first = "p=tls-exporter,,n=" + user + ",r=rOprNGfwEbeRWgbNEkqO";
    std::string frame{static_cast<char>(remote::LoginMessage::Step), static_cast<char>(first.size() >> 8),
                      static_cast<char>(first.size() & 0xFF)};
    frame += first;
    EXPECT_EQ(channel->writeAll(frame.data(), frame.size(), deadline), remote::IoStatus::Ok);
    return channel;
  }

  // The salt the service answers a name with.
  std::string saltFor(const std::string& source, const std::string& user) {
    auto channel = beginLogin(source, user);
    const auto deadline = remote::Clock::now() + std::chrono::seconds(20);
    unsigned char header[3] = {};
    if (channel->readExact(header, sizeof header, deadline) != remote::IoStatus::Ok ||
        header[0] != static_cast<unsigned char>(remote::LoginMessage::Challenge))
      return {};
    std::string payload((std::size_t{header[1]} << 8) | header[2], '\0');
    if (channel->readExact(payload.data(), payload.size(), deadline) != remote::IoStatus::Ok) return {};
    const std::size_t at = payload.find(",s=");
    if (at == std::string::npos) return {};
    return payload.substr(at + 3, payload.find(',', at + 3) - at - 3);
  }

  // A whole login; the outcome and how long it took.
  std::pair<remote::ClientLoginResult::Outcome, long> logIn(const std::string& source, const std::string& user,
                                                           const std::string& password) {
    const auto started = std::chrono::steady_clock::now();
    remote::TlsChannel channel(client_.get(), connectFrom(source), false);
    std::string error;
    const auto deadline = remote::Clock::now() + std::chrono::seconds(30);
    EXPECT_EQ(channel.handshake(deadline, &error), remote::IoStatus::Ok) << error;
    remote::ClientSecrets secrets;
    secrets.user = user;
    secrets.password = password;
    const auto result = remote::runClientLogin(channel, secrets, deadline);
    return {result.outcome, static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  std::chrono::steady_clock::now() - started)
                                                  .count())};
  }

  std::unique_ptr<halvane::test::NamespacePair> namespaces_;
  std::unique_ptr<TempMachine> machine_;
  std::unique_ptr<ServiceProcess> service_;
  remote::SslContext client_;
  std::string admin_;
};

using Outcome = remote::ClientLoginResult::Outcome;

// Once, 64 bare connections from the network took every place and local
// administrators were told the service already served 64 clients. Now the
// network has a pool of its own: the flood fills it, and local callers are
// served beside it.
TEST_F(RemoteHostile, AFloodOfBareConnectionsLeavesLocalCallersTheirPlaces) {
  start("RemoteMaxClients=8\nRemoteMaxPerAddress=4\n");
  std::vector<UniqueFd> flood;
  for (int i = 0; i < 80; ++i) flood.push_back(connectFrom("127.0.0." + std::to_string(10 + i / 4)));
  ASSERT_TRUE(machine_->waitForLog("remote callers (RemoteMaxClients)", 72)) << machine_->log();
  EXPECT_EQ(machine_->logCount("client connected: tcp"), 8u);

  std::vector<std::unique_ptr<WireClient>> locals;
  for (int i = 0; i < 64; ++i) {
    locals.push_back(std::make_unique<WireClient>(machine_->socketPath()));
    ASSERT_TRUE(locals.back()->activate()) << "local client " << i + 1 << "\n" << machine_->log();
  }
  EXPECT_EQ(machine_->log().find("(MaxClients)"), std::string::npos) << machine_->log();
  // The local pool has its own limit all the same.
  WireClient oneTooMany(machine_->socketPath());
  EXPECT_TRUE(machine_->waitForLog("clients (MaxClients)")) << machine_->log();
}

TEST_F(RemoteHostile, OneAddressGetsNoMoreThanItsShareOfTheRemotePool) {
  start("RemoteMaxClients=16\nRemoteMaxPerAddress=4\n");
  std::vector<UniqueFd> fromOne;
  for (int i = 0; i < 6; ++i) fromOne.push_back(connectFrom("127.0.0.2"));
  ASSERT_TRUE(machine_->waitForLog("connections from 127.0.0.2 (RemoteMaxPerAddress)", 2)) << machine_->log();
  int closed = 0;
  for (const auto& fd : fromOne) closed += closedByService(fd.get(), 300) ? 1 : 0;
  EXPECT_EQ(closed, 2) << "the two beyond the share are closed, the four kept";
  // Another address still gets in and is served up to the challenge.
  EXPECT_FALSE(saltFor("127.0.0.3", admin_).empty()) << machine_->log();
  // Once one of the four leaves, the address may connect again.
  fromOne.front().reset();
  ASSERT_TRUE(machine_->waitForLog("dropped tcp 127.0.0.2")) << machine_->log();
  UniqueFd again = connectFrom("127.0.0.2");
  EXPECT_FALSE(closedByService(again.get(), 500));
}

// A guesser who drops each connection when the answer does not come at
// once and connects again: when only the refusal was held back, every
// connection carried a guess checked at once (40 guesses in 6.4 s). Now a
// login waits for its turn before the challenge goes out, so no proof can be
// made sooner, and a dropped connection still counts.
TEST_F(RemoteHostile, AGuesserWhoDropsAndReconnectsGetsFewGuessesChecked) {
  start("LoginDelayMs=200\nLoginDelayLimitMs=800\n");
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  int connections = 0;
  while (std::chrono::steady_clock::now() < until) {
    UniqueFd fd = connectFrom("127.0.0.2");
    remote::TlsChannel channel(client_.get(), std::move(fd), false);
    std::string error;
    ++connections;
    if (channel.handshake(remote::Clock::now() + std::chrono::seconds(5), &error) != remote::IoStatus::Ok) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // refused: over the address's share
      continue;
    }
    remote::ClientSecrets secrets;
    secrets.user = admin_;
    secrets.password = "guess " + std::to_string(connections);
    // No answer within 100 ms: taken as a refusal, and the next guess begun.
    remote::runClientLogin(channel, secrets, remote::Clock::now() + std::chrono::milliseconds(100));
  }
  EXPECT_GE(connections, 10) << "the guesser kept trying";
  // Turns come at 0, 200, 600, 1400 and 2200 ms at the soonest, and every
  // dropped connection took one of them.
  const std::size_t checked = machine_->logCount("failed login of '" + admin_ + "'");
  EXPECT_LE(checked, 5u) << connections << " connections\n" << machine_->log();
  EXPECT_GE(machine_->logCount("held back the login of"), 1u) << machine_->log();
}

// The count follows the account to other addresses and spellings, and the
// guesser who waits for each answer waits for the sum of the turns.
TEST_F(RemoteHostile, AGuesserIsSlowedByAddressAndAccount) {
  start("LoginDelayMs=200\nLoginDelayLimitMs=800\n");
  long total = 0;
  for (int i = 0; i < 6; ++i) {
    const auto [outcome, took] = logIn("127.0.0.2", admin_, "guess " + std::to_string(i));
    EXPECT_EQ(outcome, Outcome::LoginFailed) << "guess " << i + 1;
    total += took;
  }
  // Turns 0, 200, 400 and then 800 ms apart.
  EXPECT_GE(total, 200 + 400 + 800 + 800 + 800) << machine_->log();
  EXPECT_TRUE(machine_->waitForLog("failure 6 from 127.0.0.2 and 6 for the account")) << machine_->log();

  // The account's count follows it to another address, under any spelling.
  std::string shouted = admin_;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const auto [elsewhere, tookElsewhere] = logIn("127.0.0.3", shouted, "guess 7");
  EXPECT_EQ(elsewhere, Outcome::LoginFailed);
  EXPECT_GE(tookElsewhere, 500) << machine_->log();
  EXPECT_TRUE(machine_->waitForLog("held back the login of '" + shouted + "' from tcp 127.0.0.3")) << machine_->log();

  // The right password still gets through, after its turn; it clears the
  // account's count, so the next login from a fresh address goes at once.
  EXPECT_EQ(logIn("127.0.0.4", admin_, kPassword).first, Outcome::NotAdmitted) << machine_->log();
  const auto [fresh, tookFresh] = logIn("127.0.0.5", admin_, kPassword);
  EXPECT_EQ(fresh, Outcome::NotAdmitted);
  EXPECT_LT(tookFresh, 700) << machine_->log();
}

// Logins waiting for their turn keep their sockets, not threads: the
// service's thread count stays where it was while they wait, and local
// callers are served meanwhile.
TEST_F(RemoteHostile, HeldLoginsHoldNoThread) {
  start("LoginDelayMs=5000\nLoginDelayLimitMs=30000\nRemoteMaxPerAddress=4\n");
  EXPECT_EQ(logIn("127.0.0.2", admin_, "wrong").first, Outcome::LoginFailed);
  ASSERT_TRUE(machine_->waitForLog("failed login of")) << machine_->log();
  const std::size_t before = threadsOf(service_->pid());
  std::vector<std::unique_ptr<remote::TlsChannel>> held;
  for (int i = 0; i < 4; ++i) held.push_back(beginLogin("127.0.0.2", admin_));
  ASSERT_TRUE(machine_->waitForLog("held back the login of", 4)) << machine_->log();
  // The threads that took the first halves end just after handing them over.
  std::size_t during = 0;
  for (int i = 0; i < 50; ++i) {
    during = threadsOf(service_->pid());
    if (during <= before) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_LE(during, before) << "four held logins, no thread for any";
  WireClient local(machine_->socketPath());
  EXPECT_TRUE(local.activate()) << machine_->log();
  // A stop does not wait for the turns.
  const auto stopping = std::chrono::steady_clock::now();
  service_->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(4));
  for (const auto& channel : held)
    EXPECT_TRUE(closedByService(channel->fd(), 2000)) << "a held login is closed at the stop";
}

// The salt of a name must not say whether an account of that name exists:
// every spelling the lookup takes gets one salt, and an unknown name's stays
// the same across restarts, as a real account's does.
TEST_F(RemoteHostile, AnUnknownNamesSaltHoldsAcrossSpellingsAndRestarts) {
  start("LoginDelayMs=10\nLoginDelayLimitMs=10\n");
  std::string shouted = admin_;
  for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string real = saltFor("127.0.0.2", admin_);
  const std::string unknown = saltFor("127.0.0.2", "nosuchuser");
  ASSERT_FALSE(real.empty());
  ASSERT_FALSE(unknown.empty());
  EXPECT_EQ(saltFor("127.0.0.2", shouted), real);
  EXPECT_EQ(saltFor("127.0.0.2", "NOSUCHUSER"), unknown) << "an unknown name behaves as an account does";
  EXPECT_EQ(saltFor("127.0.0.2", "NoSuchUser"), unknown);

  const auto key = machine_->serviceHome() / "tls" / "decoy-salt.key";
  struct stat info{};
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  service_->stop();
  start("LoginDelayMs=10\nLoginDelayLimitMs=10\n");
  EXPECT_EQ(saltFor("127.0.0.2", admin_), real);
  EXPECT_EQ(saltFor("127.0.0.2", "nosuchuser"), unknown) << "the same after a restart";
  EXPECT_NE(saltFor("127.0.0.2", "othername"), unknown);
}

}  // namespace
}  // namespace broltctl
