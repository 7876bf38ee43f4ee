// Several processes on one registry file: no write is lost, and a process
// killed in the middle of writing leaves every value either old or new.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "registry_fixture.h"

namespace winsys::testing {
namespace {

// Runs `body` in a child process with its own registry connection; the
// child's exit status is 0 when body returned ERROR_SUCCESS. The parent must
// hold no connection to the file while it forks: SQLite keeps per-file lock
// bookkeeping in process memory, which a child must not inherit.
pid_t forkWriter(const std::filesystem::path& dbFile, const std::function<Win32Error(Registry&)>& body) {
  pid_t pid = ::fork();
  if (pid != 0) return pid;
  Win32Error error = ERROR_SUCCESS;
  auto reg = Registry::open(dbFile, adminIdentity(), &error);
  int status = reg ? static_cast<int>(body(*reg) != ERROR_SUCCESS) : 2;
  reg.reset();
  ::_exit(status);
}

int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

std::uint32_t dwordOf(const RegValue& value) {
  std::uint32_t number = 0;
  EXPECT_TRUE(regValueAsDword(value, &number));
  return number;
}

TEST_F(RegistryTest, ConcurrentWriterProcessesLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kValuesEach = 150;
  constexpr int kIncrementsEach = 60;
  HKEY shared = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared");
  ASSERT_EQ(reg->setValue(shared, "counter", REG_DWORD, regDword(0)), ERROR_SUCCESS);
  keys.clear();
  reg.reset();

  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    children.push_back(forkWriter(dbFile(), [writer](Registry& r) -> Win32Error {
      HKEY key = 0;
      if (Win32Error e = r.createKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", 0, KEY_ALL_ACCESS, &key)) return e;
      for (int i = 0; i < kValuesEach; ++i) {
        std::string own = "w" + std::to_string(writer) + "_" + std::to_string(i);
        if (Win32Error e = r.setValue(key, own, REG_SZ, regString(own))) return e;
        // The same names from every writer: whoever wrote last wins, whole.
        if (Win32Error e = r.setValue(key, "same" + std::to_string(i), REG_DWORD, regDword(writer))) return e;
        HKEY child = 0;
        if (Win32Error e = r.createKey(key, "Sub" + std::to_string(i % 20), 0, KEY_ALL_ACCESS, &child)) return e;
        r.closeKey(child);
        if (i < kIncrementsEach) {
          // Read-modify-write: only a transaction keeps every increment.
          Win32Error e = r.transaction([&]() -> Win32Error {
            RegValue counter;
            if (Win32Error q = r.queryValue(key, "counter", &counter)) return q;
            return r.setValue(key, "counter", REG_DWORD, regDword(dwordOf(counter) + 1));
          });
          if (e) return e;
        }
      }
      return r.closeKey(key);
    }));
  }
  for (pid_t child : children) {
    int status = waitFor(child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed with status " << status;
  }

  auto fresh = openRegistry(adminIdentity());
  HKEY key = 0;
  ASSERT_EQ(fresh->openKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shared", KEY_READ, &key), ERROR_SUCCESS);
  RegKey closer(*fresh, key);
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int i = 0; i < kValuesEach; ++i) {
      std::string own = "w" + std::to_string(writer) + "_" + std::to_string(i);
      RegValue value;
      ASSERT_EQ(fresh->queryValue(key, own, &value), ERROR_SUCCESS) << own;
      EXPECT_EQ(regValueAsString(value), own);
    }
  }
  for (int i = 0; i < kValuesEach; ++i) {
    RegValue value;
    ASSERT_EQ(fresh->queryValue(key, "same" + std::to_string(i), &value), ERROR_SUCCESS);
    EXPECT_LT(dwordOf(value), static_cast<std::uint32_t>(kWriters));
  }
  RegValue counter;
  ASSERT_EQ(fresh->queryValue(key, "counter", &counter), ERROR_SUCCESS);
  EXPECT_EQ(dwordOf(counter), static_cast<std::uint32_t>(kWriters * kIncrementsEach));
  std::uint32_t subKeys = 0, values = 0;
  ASSERT_EQ(fresh->queryInfoKey(key, &subKeys, &values), ERROR_SUCCESS);
  EXPECT_EQ(subKeys, 20u);
  EXPECT_EQ(values, static_cast<std::uint32_t>(kWriters * kValuesEach + kValuesEach + 1));
  std::string report;
  EXPECT_EQ(fresh->checkIntegrity(&report), ERROR_SUCCESS) << report;
}

// The killed writer repeats, with i = 1, 2, 3 ...:
//   one transaction: "a" = i, a 64 KiB "blob" of byte i % 251, "b" = i, key Gen<i>
//   one single call: "single" = 16 KiB of byte i % 241
// and reports each finished round on a pipe.
class KilledWriter : public RegistryTest, public ::testing::WithParamInterface<int> {};

std::vector<std::uint8_t> filled(std::size_t size, int byte) {
  return std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(byte));
}

bool allBytesAre(const std::vector<std::uint8_t>& data, std::uint8_t byte) {
  for (std::uint8_t b : data) {
    if (b != byte) return false;
  }
  return true;
}

TEST_P(KilledWriter, LeavesEveryValueOldOrNew) {
  const int roundsBeforeKill = GetParam();
  HKEY key = create(HKEY_CURRENT_USER, "Crash");
  ASSERT_EQ(reg->setValue(key, "a", REG_DWORD, regDword(0)), ERROR_SUCCESS);
  ASSERT_EQ(reg->setValue(key, "b", REG_DWORD, regDword(0)), ERROR_SUCCESS);
  ASSERT_EQ(reg->setValue(key, "blob", REG_BINARY, filled(65536, 0)), ERROR_SUCCESS);
  ASSERT_EQ(reg->setValue(key, "single", REG_BINARY, filled(16384, 0)), ERROR_SUCCESS);
  keys.clear();
  reg.reset();

  int progress[2];
  ASSERT_EQ(::pipe(progress), 0);
  pid_t child = forkWriter(dbFile(), [&](Registry& r) -> Win32Error {
    ::close(progress[0]);
    HKEY k = 0;
    if (Win32Error e = r.openKey(HKEY_CURRENT_USER, "Crash", KEY_ALL_ACCESS, &k)) return e;
    for (std::uint32_t i = 1;; ++i) {
      Win32Error e = r.transaction([&]() -> Win32Error {
        if (Win32Error s = r.setValue(k, "a", REG_DWORD, regDword(i))) return s;
        if (Win32Error s = r.setValue(k, "blob", REG_BINARY, filled(65536, static_cast<int>(i % 251)))) return s;
        HKEY gen = 0;
        if (Win32Error s = r.createKey(k, "Gen" + std::to_string(i), 0, KEY_ALL_ACCESS, &gen)) return s;
        r.closeKey(gen);
        return r.setValue(k, "b", REG_DWORD, regDword(i));
      });
      if (e) return e;
      if (Win32Error s = r.setValue(k, "single", REG_BINARY, filled(16384, static_cast<int>(i % 241)))) return s;
      char tick = 1;
      if (::write(progress[1], &tick, 1) != 1) return ERROR_WRITE_FAULT;
    }
  });
  ::close(progress[1]);
  int seen = 0;
  char tick;
  while (seen < roundsBeforeKill && ::read(progress[0], &tick, 1) == 1) ++seen;
  ASSERT_EQ(seen, roundsBeforeKill) << "the writer stopped early";
  ::kill(child, SIGKILL);
  int status = waitFor(child);
  ::close(progress[0]);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  auto after = openRegistry(adminIdentity());
  std::string report;
  ASSERT_EQ(after->checkIntegrity(&report), ERROR_SUCCESS) << report;
  HKEY k = 0;
  ASSERT_EQ(after->openKey(HKEY_CURRENT_USER, "Crash", KEY_READ, &k), ERROR_SUCCESS);
  RegKey closer(*after, k);
  RegValue a, b, blob, single;
  ASSERT_EQ(after->queryValue(k, "a", &a), ERROR_SUCCESS);
  ASSERT_EQ(after->queryValue(k, "b", &b), ERROR_SUCCESS);
  ASSERT_EQ(after->queryValue(k, "blob", &blob), ERROR_SUCCESS);
  ASSERT_EQ(after->queryValue(k, "single", &single), ERROR_SUCCESS);
  std::uint32_t round = dwordOf(a);
  // Every round the writer reported is there, and the transaction is whole.
  EXPECT_GE(round, static_cast<std::uint32_t>(roundsBeforeKill));
  EXPECT_EQ(dwordOf(b), round);
  ASSERT_EQ(blob.data.size(), 65536u);
  EXPECT_TRUE(allBytesAre(blob.data, static_cast<std::uint8_t>(round % 251))) << "torn blob";
  HKEY gen = 0;
  EXPECT_EQ(after->openKey(k, "Gen" + std::to_string(round), KEY_READ, &gen), ERROR_SUCCESS);
  after->closeKey(gen);
  EXPECT_EQ(after->openKey(k, "Gen" + std::to_string(round + 1), KEY_READ, &gen), ERROR_FILE_NOT_FOUND);
  // The single write of this round happened or did not; never half.
  ASSERT_EQ(single.data.size(), 16384u);
  bool old = allBytesAre(single.data, static_cast<std::uint8_t>((round - 1) % 241));
  bool fresh = allBytesAre(single.data, static_cast<std::uint8_t>(round % 241));
  EXPECT_TRUE(old || fresh) << "torn single value";
  // And the registry takes writes again.
  HKEY w = 0;
  ASSERT_EQ(after->openKey(HKEY_CURRENT_USER, "Crash", KEY_ALL_ACCESS, &w), ERROR_SUCCESS);
  EXPECT_EQ(after->setValue(w, "after", REG_SZ, regString("yes")), ERROR_SUCCESS);
  after->closeKey(w);
}

INSTANTIATE_TEST_SUITE_P(KillPoints, KilledWriter, ::testing::Values(1, 37, 250));

}  // namespace
}  // namespace winsys::testing
