// The service's log: rotation at its size limit, the number of old files
// kept, and names from clients that cannot forge a line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "service_log.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;

// Drives ServiceLog against real files in a temporary folder and reads them back to check
// rotation, the size count after a reopen and the escaping of control characters. Each test gets
// an emptied folder, and file() names either the live log or, with a suffix such as ".1", an older
// one. Blocks around a ServiceLog close it before its files are read or opened again.
class LogFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("broltctl-log-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path file(const std::string& suffix = {}) const { return dir_ / ("broltctl.log" + suffix); }
  static std::string read(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(LogFiles, RotateAtTheLimitKeepingAFewOldFiles) {
  constexpr std::uint64_t kLimit = 4096;
  {
    ServiceLog log;
    std::string error;
    ASSERT_TRUE(log.open(file(), &error)) << error;
    log.setMaxBytes(kLimit);
    // About 80 bytes a line: some 20 files' worth.
    for (int i = 0; i < 1000; ++i) log.info("event number " + std::to_string(i) + " of a client's making");
  }
  // Number 0 is the live log and 1 to kKeptLogFiles are the rotated ones. A rotated file must also
  // be more than half full, which catches rotation that comes too early; the live log may have
  // just begun, so only the upper limit applies to it.
  for (int number = 0; number <= kKeptLogFiles; ++number) {
    const fs::path path = file(number == 0 ? "" : "." + std::to_string(number));
    ASSERT_TRUE(fs::exists(path)) << path;
    EXPECT_LE(fs::file_size(path), kLimit) << path;
    if (number > 0) {
      EXPECT_GT(fs::file_size(path), kLimit / 2) << path;
    }
  }
  EXPECT_FALSE(fs::exists(file("." + std::to_string(kKeptLogFiles + 1)))) << "only the newest old files are kept";
  // The newest lines are in the log itself, the ones before them in .1.
  const std::string current = read(file());
  EXPECT_NE(current.find("event number 999 of"), std::string::npos);
  const std::string previous = read(file(".1"));
  const std::size_t first = current.find("event number ");
  ASSERT_NE(first, std::string::npos);
  // 13 is the length of "event number ", and stoi stops at the space after the digits. If the live
  // log starts at 970, .1 must hold 969; the trailing " of" keeps a shorter number from matching a
  // longer one.
  const int firstInCurrent = std::stoi(current.substr(first + 13));
  EXPECT_NE(previous.find("event number " + std::to_string(firstInCurrent - 1) + " of"), std::string::npos);
}

// With a prefix as long as the one in the forged line below (35 characters), forty lines make
// roughly 2300 bytes: one batch stays under 4096, two pass it. So .1 appears only if the reopened
// log starts counting from the size already on disk instead of zero.
TEST_F(LogFiles, AReopenedLogCountsWhatItHolds) {
  {
    ServiceLog log;
    ASSERT_TRUE(log.open(file(), nullptr));
    log.setMaxBytes(4096);
    for (int i = 0; i < 40; ++i) log.info("before the restart " + std::to_string(i));
  }
  ServiceLog log;
  ASSERT_TRUE(log.open(file(), nullptr));
  log.setMaxBytes(4096);
  for (int i = 0; i < 40; ++i) log.info("after the restart " + std::to_string(i));
  EXPECT_LE(fs::file_size(file()), 4096u);
  EXPECT_TRUE(fs::exists(file(".1")));
}

TEST_F(LogFiles, ControlCharactersCannotForgeALine) {
  {
    ServiceLog log;
    ASSERT_TRUE(log.open(file(), nullptr));
    log.info("added class 'x\n2030-01-01T00:00:00.000Z [1] info: forged\x1b[2J' on lan0");
  }
  const std::string text = read(file());
  // One info() call must end up as one line, so the only newline is the one that ends it; the
  // embedded one has become the four characters \x0A.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("'x\\x0A2030-01-01T00:00:00.000Z [1] info: forged\\x1B[2J'"), std::string::npos) << text;
}

}  // namespace
}  // namespace broltctl
