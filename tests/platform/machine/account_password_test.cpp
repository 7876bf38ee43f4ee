// Account passwords: only a salted verifier is stored, readable by the
// machine's administrators; who may change it; the winsys tool's commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "machine/accounts.h"
#include "machine/machine_impl.h"
#include "machine_test_support.h"
#include "winsys/account_passwords.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;

// Sets, checks and removes account passwords on a machine created in a temporary directory,
// through the library calls and by running the tool as a separate process. The fixture makes a
// machine for Ann, writes a second account, Bob, into its configuration and opens it again, and
// the tests and the tool then work on that same folder. The stored file is read as raw bytes to
// see what a password leaves behind, and compared before and after refused changes to see that
// nothing was written.
const std::string kTool = WINSYS_TOOL_PATH;
// This only goes into Bob's configuration entry and his SID; the tests never run under this uid.
constexpr std::uint32_t kPlainUid = 3999998;

class AccountPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_ = createMachine(dir_.path() / "m", winsys::OsPreset::W2k, "Ann");
    ASSERT_TRUE(machine_);
    // A second account, a plain user, as another Linux user would leave it.
    std::string error;
    auto config = winsys::machine::loadConfig(dir_.path() / "m", &error);
    ASSERT_TRUE(config) << error;
    // Bob is in Users only, and his SID is derived from the machine SID and his uid.
    config->accounts.push_back(
        {kPlainUid, "Bob", winsys::machine::accountSid(config->machineSid, kPlainUid), {"Users"}});
    ASSERT_TRUE(winsys::machine::configToIni(*config).save(dir_.path() / "m" / winsys::machine::kIniName, &error))
        << error;
    // The open machine read its accounts at open.
    machine_ = winsys::Machine::open(dir_.path() / "m", &error);
    ASSERT_TRUE(machine_) << error;
  }
  std::string machineDir() const { return (dir_.path() / "m").string(); }
  fs::path passwordsFile() const { return winsys::accountPasswordsFile(*machine_); }

  // Members are destroyed in reverse order, so the machine is released before the directory it
  // lives in. Swapping these two would turn that round.
  TempDir dir_;
  std::unique_ptr<winsys::Machine> machine_;
};

TEST_F(AccountPasswordTest, StoresAVerifierThatChecksAndNoPassword) {
  const std::string password = "correct horse battery";
  std::string error;
  ASSERT_EQ(winsys::setAccountPassword(*machine_, "ann", password, &error), winsys::ERROR_SUCCESS) << error;

  const std::string bytes = readFile(passwordsFile());
  EXPECT_EQ(bytes.find(password), std::string::npos);
  EXPECT_EQ(bytes.find(winsys::toBase64(password)), std::string::npos);
  EXPECT_EQ(bytes.find(winsys::toHex(password)), std::string::npos);
  // The record is split by tabs and begins with the name as the configuration spells it, Ann,
  // although the call said ann. The mechanism and the iteration count follow.
  EXPECT_EQ(bytes.rfind("Ann\tSCRAM-SHA-256\t32768\t", 0), 0u) << bytes;

  auto stored = winsys::accountVerifier(*machine_, "ANN", &error);
  ASSERT_TRUE(stored) << error;
  EXPECT_EQ(stored->accountName, "Ann");
  EXPECT_EQ(stored->verifier.salt.size(), winsys::kScramSaltSize);
  EXPECT_TRUE(winsys::scramVerifierMatches(stored->verifier, password));
  // A trailing blank makes a different password, so nothing may be trimmed before the check.
  EXPECT_FALSE(winsys::scramVerifierMatches(stored->verifier, "correct horse battery "));
  EXPECT_FALSE(winsys::scramVerifierMatches(stored->verifier, ""));

  // A second password for the same account replaces the first, with a new salt.
  ASSERT_EQ(winsys::setAccountPassword(*machine_, "Ann", "another one", &error), winsys::ERROR_SUCCESS) << error;
  auto again = winsys::accountVerifier(*machine_, "Ann", &error);
  ASSERT_TRUE(again);
  EXPECT_NE(again->verifier.salt, stored->verifier.salt);
  EXPECT_TRUE(winsys::scramVerifierMatches(again->verifier, "another one"));
  EXPECT_FALSE(winsys::scramVerifierMatches(again->verifier, password));
  auto all = winsys::readAccountVerifiers(*machine_, &error);
  ASSERT_TRUE(all);
  // The password was set once as ann and once as Ann; both must end up in a single record.
  EXPECT_EQ(all->size(), 1u);
}

TEST_F(AccountPasswordTest, TheFileIsForTheOwnerAlone) {
  std::string error;
  ASSERT_EQ(winsys::setAccountPassword(*machine_, "Bob", "pw-of-bob", &error), winsys::ERROR_SUCCESS) << error;
  struct stat file{}, folder{};
  ASSERT_EQ(::stat(passwordsFile().c_str(), &file), 0);
  ASSERT_EQ(::stat(passwordsFile().parent_path().c_str(), &folder), 0);
  // The mask 07777 includes the setuid, setgid and sticky bits, so a stray one of those fails the
  // check as well.
  EXPECT_EQ(file.st_mode & 07777, 0600u);
  EXPECT_EQ(folder.st_mode & 07777, 0700u);
  EXPECT_EQ(file.st_uid, machine_->ownerUid());
}

TEST_F(AccountPasswordTest, RefusedChangesSayWhyAndChangeNothing) {
  std::string error;
  ASSERT_EQ(winsys::setAccountPassword(*machine_, "Ann", "first", &error), winsys::ERROR_SUCCESS) << error;
  const std::string before = readFile(passwordsFile());
  struct Case {
    std::string name, password;
    winsys::Win32Error rc;
    std::string says;
  };
  for (const Case& c : std::vector<Case>{{"Nobody", "pw", winsys::ERROR_NONE_MAPPED, "no account called 'Nobody'"},
                                         {"Ann", "", winsys::ERROR_INVALID_PASSWORD, "empty password"},
                                         {"Ann", std::string("a\0b", 3), winsys::ERROR_INVALID_PASSWORD, "NUL"}}) {
    // Clearing the text keeps a message from the previous case from satisfying the search below.
    error.clear();
    EXPECT_EQ(winsys::setAccountPassword(*machine_, c.name, c.password, &error), c.rc) << c.name;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  // Bob exists but has no password, which gives a different code from the unknown account above.
  EXPECT_EQ(winsys::removeAccountPassword(*machine_, "Bob", &error), winsys::ERROR_NOT_FOUND);
  EXPECT_NE(error.find("has no password"), std::string::npos) << error;
  EXPECT_EQ(readFile(passwordsFile()), before);

  ASSERT_EQ(winsys::removeAccountPassword(*machine_, "ann", &error), winsys::ERROR_SUCCESS) << error;
  EXPECT_FALSE(winsys::accountVerifier(*machine_, "Ann", &error));
}

TEST_F(AccountPasswordTest, ADamagedFileIsNamedWithItsLineAndKeptAsItWas) {
  std::string error;
  ASSERT_EQ(winsys::setAccountPassword(*machine_, "Ann", "first", &error), winsys::ERROR_SUCCESS) << error;
  const std::string damaged = readFile(passwordsFile()) + "Bob\tSCRAM-SHA-256\t12\tc2FsdA==\t00\t00\n";
  {
    // The inner block closes the stream, so the text is on disk before the next read.
    std::ofstream out(passwordsFile(), std::ios::trunc);
    out << damaged;
  }
  EXPECT_FALSE(winsys::readAccountVerifiers(*machine_, &error));
  EXPECT_NE(error.find("passwords, line 2: bad iteration count '12'"), std::string::npos) << error;
  // Setting a password has to keep the other records. If it went on past one it cannot read, that
  // record would be lost, so it must refuse and leave the file byte for byte.
  EXPECT_NE(winsys::setAccountPassword(*machine_, "Bob", "second", &error), winsys::ERROR_SUCCESS);
  EXPECT_EQ(readFile(passwordsFile()), damaged);
}

TEST_F(AccountPasswordTest, TheToolTakesThePasswordFromStandardInputOnly) {
  const std::string sh = "/bin/sh";
  // The input becomes the format of printf inside single quotes, so \\n in this source turns into
  // a line end, and an input with % or a single quote would not arrive as written. With -w, setsid
  // waits and passes on the exit code of the shell, which is that of the tool as the last command
  // of the pipe.
  auto viaStdin = [&](const std::string& input, const std::string& args,
                      std::map<std::string, std::optional<std::string>> env = {}) {
    // setsid: no controlling terminal, so the tool cannot ask on one.
    return runProgram("/usr/bin/setsid", {"-w", sh, "-c", "printf '" + input + "' | '" + kTool + "' account password " + args},
                      std::move(env));
  };
  auto set = viaStdin("s3cret pass\\n", "Ann --stdin --machine " + machineDir());
  ASSERT_EQ(set.exitCode, 0) << set.err;
  EXPECT_NE(set.out.find("Set the password of Ann."), std::string::npos) << set.out;
  std::string error;
  auto stored = winsys::accountVerifier(*machine_, "Ann", &error);
  ASSERT_TRUE(stored) << error;
  // The line end is cut off, but the blank inside the password is kept.
  EXPECT_TRUE(winsys::scramVerifierMatches(stored->verifier, "s3cret pass"));

  struct Case {
    std::string input, args;
    std::map<std::string, std::optional<std::string>> env;
    int exitCode;
    std::string says;
  };
  // Exit code 2 stands for arguments that cannot be used together or are not allowed, 1 for a
  // request that was understood but refused. WINSYS_PLAIN_USER makes the tool act without
  // administrator rights.
  const std::vector<Case> cases = {
      {"x\\n", "Ann s3cret --stdin --machine " + machineDir(), {}, 2, "the password is never an argument"},
      {"", "Ann --stdin --machine " + machineDir(), {}, 1, "no password on standard input"},
      {"x\\n", "Carl --stdin --machine " + machineDir(), {}, 1, "no account called 'Carl'"},
      {"x\\n", "Bob --stdin --machine " + machineDir(), {{"WINSYS_PLAIN_USER", "1"}}, 1, "only an administrator"},
      {"", "Ann --remove --stdin --machine " + machineDir(), {}, 2, "--remove takes no password"},
      {"", "Ann --machine " + machineDir(), {}, 1, "no terminal"},
  };
  for (const Case& c : cases) {
    auto run = viaStdin(c.input, c.args, c.env);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.args << "\n" << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << c.args << "\n" << run.err;
  }
  // Nothing of the refused runs changed the stored verifier.
  auto still = winsys::accountVerifier(*machine_, "Ann", &error);
  ASSERT_TRUE(still);
  // Setting a password takes a new salt, so an equal key shows that the record was not written
  // again, not even with the same password.
  EXPECT_EQ(still->verifier.storedKey, stored->verifier.storedKey);

  // Removal needs no input, so the tool runs directly here, without the shell and its pipe.
  auto removed = runProgram(kTool, {"account", "password", "ann", "--remove", "--machine", machineDir()});
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  EXPECT_FALSE(winsys::accountVerifier(*machine_, "Ann", &error));
}

}  // namespace
