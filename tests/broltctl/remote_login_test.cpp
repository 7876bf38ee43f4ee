// TLS and the SCRAM login between a client and a server thread over a
// socket pair: the right password, a wrong one, an account without a
// password, refusal by admission, saved salted keys, and a proof that is
// bound to its own TLS connection.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <thread>

#include "remote_login.h"
#include "server_certificate.h"
#include "temp_dir.h"
#include "tls_channel.h"

namespace broltctl {
namespace {

namespace remote = brolt::remote;
using winsys::com::UniqueFd;

struct Pair {
  UniqueFd server, client;
};
Pair socketPair() {
  int fds[2];
  EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

class RemoteLogin : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto files = ensureServerCertificate(dir_.path() / "tls", "TESTBOX", &error);
    ASSERT_TRUE(files) << error;
    server_ = remote::makeServerContext(files->certificate.string(), files->key.string(), &error);
    ASSERT_TRUE(server_) << error;
    client_ = remote::makeClientContext(&error);
    ASSERT_TRUE(client_) << error;
    auto verifier = winsys::makeScramVerifier("right password", &error, 4096);
    ASSERT_TRUE(verifier) << error;
    admin_ = {"Ann", *verifier};
    auto plain = winsys::makeScramVerifier("bobs password", &error, 4096);
    ASSERT_TRUE(plain) << error;
    plain_ = {"Bob", *plain};
  }

  remote::ServerLoginHooks hooks() {
    remote::ServerLoginHooks h;
    // Names are found without regard to case, as the machine's accounts are.
    h.lookup = [this](const std::string& name) -> std::optional<remote::LoginVerifier> {
      if (fold(name) == "ann") return admin_;
      if (fold(name) == "bob") return plain_;
      return std::nullopt;
    };
    h.decoySalt = [this](const std::string& name) { return remote::decoySalt(secret_, fold(name)); };
    h.admit = [](const std::string& account) { return account == "Ann"; };
    h.beforeRefusal = [this] { ++refusalsHeld_; };
    return h;
  }

  struct Outcome {
    remote::ServerLoginResult server;
    remote::ClientLoginResult client;
    std::string pin;
  };
  Outcome run(const remote::ClientSecrets& secrets) {
    Pair pair = socketPair();
    const auto deadline = remote::Clock::now() + std::chrono::seconds(20);
    auto serverSide = std::async(std::launch::async, [&, fd = std::move(pair.server)]() mutable {
      remote::TlsChannel channel(server_.get(), std::move(fd), true);
      std::string error;
      if (channel.handshake(deadline, &error) != remote::IoStatus::Ok) return remote::ServerLoginResult{};
      return remote::serveLogin(channel, hooks(), deadline);
    });
    Outcome outcome;
    remote::TlsChannel channel(client_.get(), std::move(pair.client), false);
    std::string error;
    EXPECT_EQ(channel.handshake(deadline, &error), remote::IoStatus::Ok) << error;
    outcome.pin = channel.peerCertificateSha256();
    outcome.client = remote::runClientLogin(channel, secrets, deadline);
    outcome.server = serverSide.get();
    return outcome;
  }

  static std::string fold(std::string name) {
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
  }

  // The salt the server answers a client-first message naming `name` with.
  std::string saltSeenFor(const std::string& name, const remote::ServerLoginHooks& serverHooks,
                          remote::ServerLoginResult* serverResult = nullptr) {
    Pair pair = socketPair();
    const auto deadline = remote::Clock::now() + std::chrono::seconds(20);
    auto serverSide = std::async(std::launch::async, [&, fd = std::move(pair.server)]() mutable {
      remote::TlsChannel channel(server_.get(), std::move(fd), true);
      std::string error;
      if (channel.handshake(deadline, &error) != remote::IoStatus::Ok) return remote::ServerLoginResult{};
      return remote::serveLogin(channel, serverHooks, deadline);
    });
    remote::TlsChannel channel(client_.get(), std::move(pair.client), false);
    std::string error, salt;
    EXPECT_EQ(channel.handshake(deadline, &error), remote::IoStatus::Ok) << error;
    const std::string first = "p=tls-exporter,,n=" + name + ",r=fyko+d2lbbFgONRv9qkxdawL";
    std::string frame{static_cast<char>(remote::LoginMessage::Step), static_cast<char>(first.size() >> 8),
                      static_cast<char>(first.size() & 0xFF)};
    frame += first;
    // A server that cannot log anyone in may have closed the connection already.
    unsigned char header[3] = {};
    if (channel.writeAll(frame.data(), frame.size(), deadline) == remote::IoStatus::Ok &&
        channel.readExact(header, sizeof header, deadline) == remote::IoStatus::Ok &&
        header[0] == static_cast<unsigned char>(remote::LoginMessage::Challenge)) {
      std::string payload((std::size_t{header[1]} << 8) | header[2], '\0');
      EXPECT_EQ(channel.readExact(payload.data(), payload.size(), deadline), remote::IoStatus::Ok);
      const std::size_t at = payload.find(",s=");
      if (at != std::string::npos) {
        auto bytes = winsys::fromBase64(payload.substr(at + 3, payload.find(',', at + 3) - at - 3));
        if (bytes) salt = *bytes;
      }
    }
    channel.close();
    const remote::ServerLoginResult result = serverSide.get();
    if (serverResult) *serverResult = result;
    return salt;
  }

  std::string secret_ = std::string(32, '\x5a');
  halvane::test::TempDir dir_;
  remote::SslContext server_, client_;
  remote::LoginVerifier admin_, plain_;
  int refusalsHeld_ = 0;
};

using Server = remote::ServerLoginResult::Outcome;
using Client = remote::ClientLoginResult::Outcome;

TEST_F(RemoteLogin, OutcomesByAccountAndPassword) {
  struct Case {
    const char* name;
    std::string user, password;
    Server server;
    Client client;
    int held;
  };
  const std::vector<Case> cases = {
      {"administrator, right password", "Ann", "right password", Server::Admitted, Client::Admitted, 0},
      {"administrator, wrong password", "Ann", "wrong password", Server::LoginFailed, Client::LoginFailed, 1},
      {"plain account, right password", "Bob", "bobs password", Server::NotAdmitted, Client::NotAdmitted, 0},
      {"no such account", "Carl", "anything", Server::LoginFailed, Client::LoginFailed, 1},
  };
  for (const Case& c : cases) {
    refusalsHeld_ = 0;
    remote::ClientSecrets secrets;
    secrets.user = c.user;
    secrets.password = c.password;
    const Outcome outcome = run(secrets);
    EXPECT_EQ(outcome.server.outcome, c.server) << c.name << ": " << outcome.server.detail;
    EXPECT_EQ(outcome.client.outcome, c.client) << c.name << ": " << outcome.client.detail;
    EXPECT_EQ(refusalsHeld_, c.held) << c.name << ": only a failed proof is held back";
    EXPECT_EQ(outcome.server.account, c.user) << c.name;
    EXPECT_EQ(outcome.pin.size(), 64u);
  }
}

// The salted password learned at the first login logs in again without
// the password; it is no good for another salt.
TEST_F(RemoteLogin, TheLearnedSaltedKeysLogInAgain) {
  remote::ClientSecrets first;
  first.user = "Ann";
  first.password = "right password";
  const Outcome once = run(first);
  ASSERT_EQ(once.client.outcome, Client::Admitted) << once.client.detail;
  ASSERT_TRUE(once.client.learned);
  EXPECT_EQ(once.client.learned->salt, admin_.verifier.salt);
  EXPECT_EQ(once.client.learned->iterations, 4096u);

  remote::ClientSecrets saved;
  saved.user = "Ann";
  saved.saved = once.client.learned;
  EXPECT_EQ(run(saved).client.outcome, Client::Admitted);

  // The password changed on the server: the saved keys are not used, and
  // without a password the client says it needs one.
  std::string error;
  admin_.verifier = *winsys::makeScramVerifier("right password", &error, 4096);
  const Outcome stale = run(saved);
  EXPECT_EQ(stale.client.outcome, Client::NeedPassword) << stale.client.detail;
  EXPECT_NE(stale.server.outcome, Server::Admitted);
}

// A proof made on one TLS connection does not log in on another: the
// channel binding differs, so a relaying man in the middle gets nowhere.
TEST_F(RemoteLogin, AProofIsBoundToItsConnection) {
  Pair toServer = socketPair();
  Pair toClient = socketPair();
  const auto deadline = remote::Clock::now() + std::chrono::seconds(20);
  auto serverSide = std::async(std::launch::async, [&, fd = std::move(toServer.server)]() mutable {
    remote::TlsChannel channel(server_.get(), std::move(fd), true);
    std::string error;
    if (channel.handshake(deadline, &error) != remote::IoStatus::Ok) return remote::ServerLoginResult{};
    return remote::serveLogin(channel, hooks(), deadline);
  });
  // The middle: a TLS server towards the client, a TLS client towards the
  // server, passing the login's bytes on unchanged.
  auto middle = std::async(std::launch::async, [&, a = std::move(toClient.server), b = std::move(toServer.client)]() mutable {
    remote::TlsChannel towardClient(server_.get(), std::move(a), true);
    remote::TlsChannel towardServer(client_.get(), std::move(b), false);
    std::string error;
    if (towardClient.handshake(deadline, &error) != remote::IoStatus::Ok) return;
    if (towardServer.handshake(deadline, &error) != remote::IoStatus::Ok) return;
    std::vector<unsigned char> buffer(4096);
    for (int i = 0; i < 4; ++i) {
      std::size_t got = 0;
      remote::TlsChannel& from = i % 2 == 0 ? towardClient : towardServer;
      remote::TlsChannel& to = i % 2 == 0 ? towardServer : towardClient;
      if (from.readSome(buffer.data(), buffer.size(), &got, deadline) != remote::IoStatus::Ok) return;
      if (to.writeAll(buffer.data(), got, deadline) != remote::IoStatus::Ok) return;
    }
  });
  remote::TlsChannel channel(client_.get(), std::move(toClient.client), false);
  std::string error;
  ASSERT_EQ(channel.handshake(deadline, &error), remote::IoStatus::Ok) << error;
  remote::ClientSecrets secrets;
  secrets.user = "Ann";
  secrets.password = "right password";
  const remote::ClientLoginResult client = remote::runClientLogin(channel, secrets, deadline);
  const remote::ServerLoginResult server = serverSide.get();
  middle.get();
  EXPECT_NE(server.outcome, Server::Admitted) << server.detail;
  EXPECT_NE(client.outcome, Client::Admitted) << client.detail;
}

// A client that speaks the protocol's frames at once, without TLS, gets no
// TLS session and no login.
TEST_F(RemoteLogin, APlainClientGetsNoHandshake) {
  Pair pair = socketPair();
  const auto deadline = remote::Clock::now() + std::chrono::seconds(10);
  auto serverSide = std::async(std::launch::async, [&, fd = std::move(pair.server)]() mutable {
    remote::TlsChannel channel(server_.get(), std::move(fd), true);
    std::string error;
    const remote::IoStatus status = channel.handshake(deadline, &error);
    return std::make_pair(status, error);
  });
  const char frame[] = "BRLT\x01\x00\x01\x00\x10\x00\x00\x00";
  ASSERT_EQ(send(pair.client.get(), frame, sizeof frame - 1, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof frame - 1));
  const auto [status, error] = serverSide.get();
  EXPECT_EQ(status, remote::IoStatus::Failed);
  EXPECT_NE(error.find("TLS handshake failed"), std::string::npos) << error;
}

// Whether an account exists must not show in its salt: every spelling the
// lookup takes for one name gets one salt, a real account's is its own, and
// an unknown name's depends only on the service's lasting secret.
TEST_F(RemoteLogin, TheSaltDoesNotTellWhetherAnAccountExists) {
  const std::string carl = saltSeenFor("carl", hooks());
  ASSERT_EQ(carl.size(), winsys::kScramSaltSize);
  struct Case {
    const char* name;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"CARL", carl}, {"Carl", carl}, {"cArL", carl},
      {"ann", admin_.verifier.salt}, {"ANN", admin_.verifier.salt}, {"Ann", admin_.verifier.salt},
  };
  for (const Case& c : cases) EXPECT_EQ(saltSeenFor(c.name, hooks()), c.expected) << c.name;
  EXPECT_NE(saltSeenFor("dave", hooks()), carl) << "another unknown name, another salt";

  // A restart keeps the secret, and with it the salt; only another secret
  // (another machine) gives another.
  const std::string kept = secret_;
  EXPECT_EQ(saltSeenFor("carl", hooks()), carl);
  secret_ = std::string(32, '\x11');
  EXPECT_NE(saltSeenFor("carl", hooks()), carl);
  secret_ = kept;
}

TEST_F(RemoteLogin, WithoutADecoySaltNobodyIsLoggedIn) {
  remote::ServerLoginHooks without = hooks();
  without.decoySalt = nullptr;
  remote::ServerLoginResult result;
  EXPECT_EQ(saltSeenFor("carl", without, &result), "") << "no challenge is sent";
  EXPECT_EQ(result.outcome, Server::Broken);
  EXPECT_NE(result.detail.find("cannot start"), std::string::npos) << result.detail;
}

TEST_F(RemoteLogin, TheIdentityIsMadeOnceAndKeptPrivate) {
  std::string error;
  auto again = ensureServerCertificate(dir_.path() / "tls", "TESTBOX", &error);
  ASSERT_TRUE(again) << error;
  EXPECT_FALSE(again->made) << "the second start uses the pair made by the first";
  for (const auto& file : {again->certificate, again->key}) {
    struct stat info{};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
  }
  std::filesystem::remove(again->certificate);
  EXPECT_FALSE(ensureServerCertificate(dir_.path() / "tls", "TESTBOX", &error));
  EXPECT_NE(error.find("incomplete"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::exists(again->key)) << "the key is not replaced behind the callers' pins";
}

}  // namespace
}  // namespace broltctl
