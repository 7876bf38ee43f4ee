// The [Service] settings that guard the service against its clients: their
// defaults, their values, and the range each must stay in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "service_config.h"

namespace broltctl {
namespace {

namespace fs = std::filesystem;

// Writes small ini texts to a temporary file, runs loadServiceConfig over them and checks either
// the values that land in ServiceConfig or the error text that comes back. The file name carries
// the process id; load() overwrites the same file on each call, so one test can try several texts
// in turn, and TearDown removes it.
class GuardSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = fs::temp_directory_path() / ("broltctl-guards-" + std::to_string(getpid()) + ".ini");
  }
  void TearDown() override { fs::remove(file_); }
  bool load(const std::string& text, ServiceConfig* config, std::string* error) {
    // The unnamed stream dies at the end of this statement, which flushes and closes the file
    // before loadServiceConfig opens it.
    std::ofstream(file_) << text;
    return loadServiceConfig(file_, config, error);
  }
  fs::path file_;
};

TEST_F(GuardSettings, DefaultsHoldWithoutAFile) {
  ServiceConfig config;
  std::string error;
  // The fixture does not write this path: a missing file has to count as success, with the
  // defaults in place.
  ASSERT_TRUE(loadServiceConfig(file_.string() + ".absent", &config, &error));
  EXPECT_EQ(config.maxClients, 64u);
  EXPECT_EQ(config.idleTimeoutMs, 60000u);
  EXPECT_EQ(config.frameTimeoutMs, 5000u);
  EXPECT_EQ(config.logMaxBytes, 1048576u);
}

TEST_F(GuardSettings, AreRead) {
  ServiceConfig config;
  std::string error;
  // The lower-case maxclients must be matched too, so keys ignore case. 10 and 4096 are the lowest
  // values their ranges allow, which shows that the bounds are inclusive.
  ASSERT_TRUE(load("[Service]\nmaxclients=3\nIdleTimeoutMs=250\nFrameTimeoutMs=10\nLogMaxBytes=4096\n", &config,
                   &error))
      << error;
  EXPECT_EQ(config.maxClients, 3u);
  EXPECT_EQ(config.idleTimeoutMs, 250u);
  EXPECT_EQ(config.frameTimeoutMs, 10u);
  EXPECT_EQ(config.logMaxBytes, 4096u);
}

TEST_F(GuardSettings, ValuesOutsideTheirRangeNameTheLineAndTheRange) {
  // The setting stands under the section header, hence ":2:" in each message. Values such as 1025
  // and 4095 lie one step outside their range, and a word in place of a number gets the same
  // message.
  const std::pair<const char*, const char*> cases[] = {
      {"[Service]\nMaxClients=0\n", ":2: MaxClients must be a number from 1 to 1024"},
      {"[Service]\nMaxClients=1025\n", ":2: MaxClients must be a number from 1 to 1024"},
      {"[Service]\nIdleTimeoutMs=0\n", ":2: IdleTimeoutMs must be a number from 10 to 86400000"},
      {"[Service]\nIdleTimeoutMs=forever\n", ":2: IdleTimeoutMs must be a number from 10 to 86400000"},
      {"[Service]\nFrameTimeoutMs=600001\n", ":2: FrameTimeoutMs must be a number from 10 to 600000"},
      {"[Service]\nLogMaxBytes=4095\n", ":2: LogMaxBytes must be a number from 4096 to 1073741824"},
  };
  for (const auto& [text, message] : cases) {
    ServiceConfig config;
    std::string error;
    EXPECT_FALSE(load(text, &config, &error)) << text;
    EXPECT_NE(error.find(file_.string() + message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace broltctl
