// The caller's credential store: what it keeps, the mode it insists on,
// damaged files, and the winsys tool's add, list and remove.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "machine_test_support.h"
#include "winsys/credential_store.h"
#include "winsys/scram_secrets.h"

namespace {
using namespace machine_test;
namespace fs = std::filesystem;

const std::string kTool = WINSYS_TOOL_PATH;

// A complete entry with a login and a pin but no pending password. Its values are fixed, so a test
// can call it again to get what it should read back.
winsys::CredentialEntry scramEntry(const std::string& host) {
  winsys::CredentialEntry entry;
  entry.host = host;
  entry.user = "Ann";
  entry.certificatePin = std::string(64, 'a');
  winsys::SavedScramLogin login;
  login.iterations = 4096;
  login.salt = "0123456789abcdef";
  login.saltedPassword.fill(0x5c);
  entry.login = login;
  return entry;
}

TEST(CredentialStore, KeepsEachKindOfEntryPrivately) {
  TempDir dir;
  // The "halvane" directory does not exist yet; save() has to create it, and its mode is checked
  // below.
  const fs::path file = dir.path() / "halvane" / "credentials";
  std::string error;
  auto store = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(store) << error;
  EXPECT_TRUE(store->entries().empty()) << "a missing file is an empty store";

  winsys::CredentialEntry pending;
  pending.host = "10.1.0.2";
  pending.user = "Bob";
  // Holds a two-byte UTF-8 letter and a space, which must both come back unchanged from a file of
  // text lines.
  pending.pendingPassword = "p\xC3\xA4ss word";
  winsys::CredentialEntry pinOnly;
  pinOnly.host = "server-b";
  // No user and no secret: a host can be stored for its certificate pin alone.
  pinOnly.certificatePin = std::string(64, '0');
  store->put(pending);
  store->put(scramEntry("Server-A"));
  store->put(pinOnly);
  ASSERT_EQ(store->save(&error), winsys::ERROR_SUCCESS) << error;

  struct stat info{};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask 07777 keeps the special bits as well, so the mode must be exactly 0600 and not merely
  // contain it.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);

  auto again = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(again) << error;
  ASSERT_EQ(again->entries().size(), 3u);
  // Stored as "Server-A"; the lookup ignores case.
  auto a = again->find("server-a");
  ASSERT_TRUE(a) << "hosts compare without regard to case";
  ASSERT_TRUE(a->login);
  EXPECT_EQ(a->login->iterations, 4096u);
  EXPECT_EQ(a->login->salt, "0123456789abcdef");
  EXPECT_EQ(a->login->saltedPassword, scramEntry("x").login->saltedPassword);
  EXPECT_EQ(a->certificatePin, std::string(64, 'a'));
  auto b = again->find("10.1.0.2");
  ASSERT_TRUE(b && b->pendingPassword);
  EXPECT_EQ(*b->pendingPassword, "p\xC3\xA4ss word");
  auto c = again->find("SERVER-B");
  ASSERT_TRUE(c);
  EXPECT_TRUE(c->user.empty());
  EXPECT_FALSE(c->login || c->pendingPassword);

  // Replacing an entry keeps one per host; removing takes it away.
  again->put(scramEntry("SERVER-A"));
  // "SERVER-A" replaces "Server-A", so the count stays at 3. The second remove() below returns
  // false because the entry is already gone.
  EXPECT_EQ(again->entries().size(), 3u);
  EXPECT_TRUE(again->remove("10.1.0.2"));
  EXPECT_FALSE(again->remove("10.1.0.2"));
  // put() and remove() work on the object in memory. The file follows with save(), after which a
  // third load finds 3 - 1 = 2 entries.
  ASSERT_EQ(again->save(&error), winsys::ERROR_SUCCESS) << error;
  auto third = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(third);
  EXPECT_EQ(third->entries().size(), 2u);
  EXPECT_FALSE(third->find("10.1.0.2"));
}

TEST(CredentialStore, ALooserModeIsRefusedWithTheFix) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials";
  std::string error;
  auto store = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(store);
  store->put(scramEntry("host"));
  ASSERT_EQ(store->save(&error), winsys::ERROR_SUCCESS) << error;
  // Each mode gives the group or others some access, and 0602 shows that write access alone is
  // enough for a refusal.
  for (mode_t mode : {0644, 0640, 0604, 0660, 0602}) {
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    // Cleared on each pass, so a message left from the previous mode cannot satisfy the checks
    // below.
    error.clear();
    EXPECT_FALSE(winsys::CredentialStore::load(file, &error)) << std::oct << mode;
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find("chmod 600"), std::string::npos) << error;
  }
  // The rule is that no one but the owner has access, not that the mode equals 0600.
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  EXPECT_TRUE(winsys::CredentialStore::load(file, &error)) << "stricter than 0600 is fine: " << error;
}

TEST(CredentialStore, ADamagedLineIsNamed) {
  const std::string pin(64, 'b');
  struct Case {
    std::string line, says;
  };
  // A line is host, user, pin or "-", and kind, separated by tabs, followed by the fields of that
  // kind. Each case spoils one part and leaves those before it valid: with 4096 iterations
  // accepted, for example, the check gets as far as the short salted password "12".
  const std::vector<Case> cases = {
      {"host\tAnn", "expected at least 4"},
      {"\tAnn\t-\tnone", "empty host"},
      {"host\tAnn\tzz\tnone", "bad certificate pin"},
      {"host\tAnn\t-\tkerberos", "unknown kind 'kerberos'"},
      {"host\tAnn\t-\tpassword\t!!", "bad password field"},
      {"host\tAnn\t-\tscram-sha-256\t100\tc2FsdA==\t" + std::string(64, '1'), "bad iteration count"},
      {"host\tAnn\t" + pin + "\tscram-sha-256\t4096\tc2FsdA==\t12", "bad salted password"},
      {"host\t\t-\tpassword\tcHc=", "a secret without a user"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path file = dir.path() / "credentials";
    {
      // The block closes the stream, so the text is on disk before the file is loaded. The chmod
      // after it is needed because a file made under a usual umask would be refused for its mode.
      std::ofstream out(file);
      out << "fine\tAnn\t-\tnone\n" << c.line << "\n";
    }
    ::chmod(file.c_str(), 0600);
    std::string error;
    EXPECT_FALSE(winsys::CredentialStore::load(file, &error)) << c.line;
    EXPECT_NE(error.find("line 2: " + c.says), std::string::npos) << error;
  }
}

TEST(CredentialStore, TheToolAddsListsAndRemoves) {
  TempDir dir;
  // Moves the tool's store into the temporary directory, away from the credentials of whoever runs
  // the test.
  const std::map<std::string, std::optional<std::string>> env = {{"XDG_CONFIG_HOME", dir.path().string()}};
  // setsid starts the pipeline in a session without a controlling terminal, so the password can
  // come only from standard input; -w makes it wait and pass on the exit code.
  auto add = runProgram("/usr/bin/setsid",
                        {"-w", "/bin/sh", "-c", "printf 'pw of ann\\n' | '" + kTool + "' credential add 10.9.0.1 Ann --stdin"},
                        env);
  ASSERT_EQ(add.exitCode, 0) << add.err;
  const fs::path file = dir.path() / "halvane" / "credentials";
  std::string error;
  auto store = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(store) << error;
  auto entry = store->find("10.9.0.1");
  ASSERT_TRUE(entry && entry->pendingPassword);
  EXPECT_EQ(entry->user, "Ann");
  // The newline that ends the piped line is not part of the password.
  EXPECT_EQ(*entry->pendingPassword, "pw of ann");

  auto list = runProgram(kTool, {"credential", "list"}, env);
  ASSERT_EQ(list.exitCode, 0) << list.err;
  // The trailing "20" is the start of the expiry year; the rest of the date depends on when the
  // test runs.
  EXPECT_NE(list.out.find("10.9.0.1\tAnn\tpassword (sealed) until the first login or 20"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("UTC\tcertificate not seen yet"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("pw of ann"), std::string::npos);

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string says;
  };
  // Exit code 2 stands for a wrong command line, and 1 for a correct one that could not be carried
  // out, such as removing a host that is not stored.
  for (const Case& c : std::vector<Case>{{{"credential", "add", "host"}, 2, "a HOST and a USER"},
                                         {{"credential", "remove"}, 2, "one HOST"},
                                         {{"credential", "remove", "nowhere"}, 1, "no login is stored for 'nowhere'"},
                                         {{"credential", "list", "--stdin"}, 2, "--stdin is for add only"},
                                         {{"credential", "forget", "x"}, 2, "unknown action 'forget'"}}) {
    auto run = runProgram(kTool, c.args, env);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.says;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
  }

  // The tool applies the same mode rule as load(). The mode is put back afterwards, or the removal
  // below would be refused too.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  auto loose = runProgram(kTool, {"credential", "list"}, env);
  EXPECT_EQ(loose.exitCode, 1);
  EXPECT_NE(loose.err.find("chmod 600"), std::string::npos) << loose.err;
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);

  auto removed = runProgram(kTool, {"credential", "remove", "10.9.0.1"}, env);
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  auto after = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->entries().empty());
}

// A file that cannot be opened gives an empty string.
std::string fileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of its statement, so the text is written before the
// mode is set. Setting 0600 also undoes any looser mode the file had.
void writeText(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  ::chmod(file.c_str(), 0600);
}

// Every form in which a password could sit in a file.
void expectNoFormOf(const std::string& password, const std::string& text) {
  // Base64 and hex are searched as well as plain text, since a password stored in either could be
  // read back without a key.
  for (const std::string& form : {password, winsys::toBase64(password), winsys::toHex(password)})
    EXPECT_EQ(text.find(form), std::string::npos) << "found '" << form << "' in:\n" << text;
}

class PendingPassword : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto store = winsys::CredentialStore::load(file_, &error);
    ASSERT_TRUE(store) << error;
    winsys::CredentialEntry entry;
    entry.host = "10.1.0.2";
    entry.user = "Bob";
    entry.certificatePin = std::string(64, 'c');
    entry.pendingPassword = kPassword;
    entry.pendingExpires = kExpires;
    store->put(entry);
    store->put(scramEntry("server-a"));
    ASSERT_EQ(store->save(&error), winsys::ERROR_SUCCESS) << error;
  }
  // Loads with the given time as the present, so expiry depends on the test's numbers and not on
  // the clock.
  std::optional<winsys::CredentialStore> loadAt(std::int64_t seconds, std::string* error) {
    return winsys::CredentialStore::load(file_, error,
                                         std::chrono::system_clock::time_point(std::chrono::seconds(seconds)));
  }

  static constexpr const char* kPassword = "Secret pass-phrase 42";
  // Seconds since 1970. Its ten digits matter to the test that replaces them in the file.
  static constexpr std::int64_t kExpires = 1900000000;
  // file_ is built from this member, so it has to be declared first.
  TempDir dir_;
  const fs::path file_ = dir_.path() / "halvane" / "credentials";
};

TEST_F(PendingPassword, IsSealedUnderAKeyOnlyTheOwnerCanRead) {
  const std::string text = fileText(file_);
  expectNoFormOf(kPassword, text);
  // The expiry stands in readable form before the sealed bytes; only the password is hidden.
  EXPECT_NE(text.find("\tsealed-password\t" + std::to_string(kExpires) + "\t"), std::string::npos) << text;
  struct stat info{};
  const fs::path key = winsys::CredentialStore::keyPath(file_);
  ASSERT_EQ(::stat(key.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_size, 32);
  EXPECT_EQ(info.st_uid, ::getuid());

  std::string error;
  // One second before the expiry the password is still given out; the expiry test loads at
  // kExpires itself, when it no longer is.
  auto store = loadAt(kExpires - 1, &error);
  ASSERT_TRUE(store) << error;
  auto entry = store->find("10.1.0.2");
  ASSERT_TRUE(entry && entry->pendingPassword);
  EXPECT_EQ(*entry->pendingPassword, kPassword);
  EXPECT_EQ(entry->pendingExpires, kExpires);
  EXPECT_EQ(fileText(file_), text) << "reading an unexpired store leaves it as it was";

  // Each save seals afresh: the same password never gives the same bytes.
  ASSERT_EQ(store->save(&error), winsys::ERROR_SUCCESS) << error;
  // The password, host and expiry are unchanged, so the difference comes from the sealing alone.
  EXPECT_NE(fileText(file_), text);
}

// What cannot be opened is named, with the fix, and never taken for no password.
TEST_F(PendingPassword, ASealedLineThatDoesNotOpenIsNamed) {
  const std::string text = fileText(file_);
  const std::size_t line = text.find("10.1.0.2\t");
  ASSERT_NE(line, std::string::npos);
  // The line of the pending password without its newline. The cases below write it back alone,
  // changed in one place.
  const std::string sealedLine = text.substr(line, text.find('\n', line) - line);
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::string says;
  };
  const fs::path key = winsys::CredentialStore::keyPath(file_);
  const std::vector<Case> cases = {
      {"moved to another host", [&] { writeText(file_, "10.1.0.3" + sealedLine.substr(8) + "\n"); },
       "does not open"},
      {"given a later expiry",
       [&] {
         std::string moved = sealedLine;
         // Turns 1900000000 into 1900000001. The length stays the same and the line is still well
         // formed, so the refusal comes from the seal and not from parsing.
         moved.replace(moved.find(std::to_string(kExpires)), 10, std::to_string(kExpires + 1));
         writeText(file_, moved + "\n");
       },
       "does not open"},
      {"its key removed", [&] { fs::remove(key); }, "is missing"},
      {"its key readable by others", [&] { ::chmod(key.c_str(), 0644); }, "chmod 600"},
      {"another key", [&] { writeText(key, std::string(32, 'k')); }, "does not open"},
  };
  const std::string keyBytes = fileText(key);
  for (const Case& c : cases) {
    // Each pass starts from the undamaged store and key. This also brings back a removed key and
    // resets the mode that one case loosens.
    writeText(file_, text);
    writeText(key, keyBytes);
    c.damage();
    std::string error;
    // Ten seconds before the expiry, so no case can fail or pass because the password has run out.
    EXPECT_FALSE(loadAt(kExpires - 10, &error)) << c.name;
    EXPECT_NE(error.find("line "), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(PendingPassword, AnUnusedOneExpiresAndLeavesTheFile) {
  std::string error;
  // At the very second of the expiry the password counts as expired. The load still succeeds, as
  // expiry is no error.
  auto store = loadAt(kExpires, &error);
  ASSERT_TRUE(store) << error;
  auto entry = store->find("10.1.0.2");
  ASSERT_TRUE(entry) << "the entry stays, with its user and pin";
  EXPECT_FALSE(entry->pendingPassword);
  EXPECT_EQ(entry->user, "Bob");
  EXPECT_EQ(entry->certificatePin, std::string(64, 'c'));
  // Names the hosts that lost a password in this load, so a caller can tell that apart from one
  // never stored.
  EXPECT_EQ(store->expiredHosts(), std::vector<std::string>{"10.1.0.2"});
  // The test never calls save(): load() rewrote the file itself, and an empty text here means that
  // this worked.
  EXPECT_TRUE(store->rewriteProblem().empty()) << store->rewriteProblem();
  const std::string text = fileText(file_);
  EXPECT_EQ(text.find("sealed-password"), std::string::npos) << "the sealed bytes left the disk:\n" << text;
  // The line keeps its user and pin, and its kind becomes "none".
  EXPECT_NE(text.find("10.1.0.2\tBob\t" + std::string(64, 'c') + "\tnone"), std::string::npos) << text;
  ASSERT_TRUE(store->find("server-a") && store->find("server-a")->login) << "other entries are untouched";
}

TEST(CredentialStore, AStoreOfAnEarlierVersionIsReadAndSealed) {
  TempDir dir;
  const fs::path file = dir.path() / "credentials";
  const std::string password = "older pass word";
  // The kind "password" holds plain base64, with no expiry and no key file beside it.
  writeText(file, "old-host\tAnn\t-\tpassword\t" + winsys::toBase64(password) + "\n");
  std::string error;
  // Taken once and passed to load(), so the expected expiry can be computed exactly and does not
  // shift between two readings of the clock.
  const auto now = std::chrono::system_clock::now();
  auto store = winsys::CredentialStore::load(file, &error, now);
  ASSERT_TRUE(store) << error;
  auto entry = store->find("old-host");
  ASSERT_TRUE(entry && entry->pendingPassword) << "the old entry is not lost";
  EXPECT_EQ(*entry->pendingPassword, password);
  // The lifetime is added before the cast to whole seconds, which drops the fraction.
  const auto expected =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch() + winsys::kPendingPasswordLifetime);
  EXPECT_EQ(entry->pendingExpires, expected.count()) << "it expires a lifetime after the migration";

  // No save() has run, so load() alone replaced the readable password with a sealed one.
  const std::string text = fileText(file);
  expectNoFormOf(password, text);
  EXPECT_NE(text.find("\tsealed-password\t"), std::string::npos) << text;
  // This load takes the sealed path, which shows that the key made during the first one was stored
  // and opens the password again.
  auto again = winsys::CredentialStore::load(file, &error);
  ASSERT_TRUE(again) << error;
  ASSERT_TRUE(again->find("old-host") && again->find("old-host")->pendingPassword);
  EXPECT_EQ(*again->find("old-host")->pendingPassword, password);
}

}  // namespace
