// Bytes from a disk: mutations of a good INF are either read or refused
// with a line inside the file, never a crash, and the driver model built on
// whatever is read stays consistent. A seeded generator keeps every run the
// same; the libFuzzer target in fuzz/inf goes further.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "winsys/inf_driver.h"

namespace {

using namespace winsys;

std::string exampleInf() {
  std::ifstream in(HALVANE_EXAMPLES_DIR "/driver-cd/HALNET.INF", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int physicalLines(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST(InfRobustnessTest, MutatedFilesAreReadOrRefusedWithALine) {
  const std::string good = exampleInf();
  ASSERT_FALSE(good.empty());
  const std::string special = "[]\";,=%\\\r\n\x1A \t\0\xFF";
  std::mt19937 random(20261216);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits && !text.empty(); ++e) {
      std::size_t at = random() % text.size();
      switch (random() % 4) {
        case 0: text[at] = special[random() % special.size()]; break;
        case 1: text.erase(at, 1 + random() % 16); break;
        case 2: text.insert(at, 1, special[random() % special.size()]); break;
        default: text.insert(at, text.substr(random() % text.size(), random() % 40)); break;
      }
    }
    InfError error;
    auto inf = InfFile::parse(text, "M.INF", &error);
    if (!inf) {
      ++refused;
      EXPECT_EQ(error.fileName, "M.INF");
      EXPECT_GE(error.lineNumber, 0);
      EXPECT_LE(error.lineNumber, physicalLines(text));
      EXPECT_FALSE(error.message.empty());
      continue;
    }
    auto models = infModels(*inf, &error);
    if (!models) continue;
    for (const InfModel& model : *models) {
      auto plan = infInstallPlan(*inf, model, InfDirectories{"C:\\WINNT", "C:\\WINNT\\system32", "D:"}, &error);
      if (!plan) {
        EXPECT_LE(error.lineNumber, physicalLines(text));
        continue;
      }
      for (const InfFileCopy& copy : plan->copies) {
        EXPECT_EQ(copy.sourcePath.rfind("D:", 0), 0u);
        EXPECT_EQ(copy.destinationPath.find("\\..\\"), std::string::npos);
      }
    }
  }
  EXPECT_GT(refused, 0);  // the mutations do reach the error paths
}

}  // namespace
