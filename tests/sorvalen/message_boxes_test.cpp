// Where the setup routines' boxes go: through a user-interface host with
// their caption, text and icon, and an unattended run's answers file
// before any window.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <vector>

#include "common/setup/message_boxes.h"
#include "temp_dir.h"

namespace {

using halvane::setup::BoxIcon;
using winsys::MessageIcon;

// A host that records the boxes it was asked to show.
class RecordingHost final : public winsys::UiHost {
 public:
  struct Box {
    std::string caption, text;
    MessageIcon icon;
  };
  void messageBox(std::string_view caption, std::string_view text) override {
    messageBoxWithIcon(caption, text, MessageIcon::Plain);
  }
  void messageBoxWithIcon(std::string_view caption, std::string_view text, MessageIcon icon) override {
    boxes.push_back({std::string(caption), std::string(text), icon});
  }
  winsys::YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<std::chrono::milliseconds>) override {
    return winsys::YesNoAnswer::No;
  }
  std::optional<std::string> browseForFolder(std::string_view, std::string_view, std::uint32_t) override {
    return std::nullopt;
  }
  std::vector<Box> boxes;
};

TEST(SetupMessageBoxes, EachIconReachesTheHost) {
  const struct {
    BoxIcon box;
    MessageIcon host;
  } kIcons[] = {{BoxIcon::None, MessageIcon::Plain},
                {BoxIcon::Stop, MessageIcon::Stop},
                {BoxIcon::Exclamation, MessageIcon::Exclamation},
                {BoxIcon::Information, MessageIcon::Information}};
  for (const auto& icon : kIcons) {
    SCOPED_TRACE(std::string(halvane::setup::boxIconName(icon.box)));
    RecordingHost host;
    halvane::setup::UiHostMessageBoxes boxes(host);
    boxes.show({"Can't run program BroltCtl.exe /service", "Sorvalen", icon.box});
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].caption, "Sorvalen");
    EXPECT_EQ(host.boxes[0].text, "Can't run program BroltCtl.exe /service");
    EXPECT_EQ(host.boxes[0].icon, icon.host);
  }
}

// An unattended run's answers file answers the boxes. (That it wins over a
// display is shown by the package's end-to-end test, whose scripts run
// under an X server.)
TEST(SetupMessageBoxes, AnAnswersFileAnswersTheBoxes) {
  halvane::test::TempDir dir("setup-boxes");
  const auto answers = dir.path() / "answers.txt";
  std::ofstream(answers) << "ok\n";
  ::setenv("HALVANE_SETUP_ANSWERS", answers.c_str(), 1);
  std::string error;
  auto host = halvane::setup::makeProcessUiHost(&error);
  ::unsetenv("HALVANE_SETUP_ANSWERS");
  ASSERT_TRUE(host) << error;
  testing::internal::CaptureStdout();
  host->messageBoxWithIcon("Quelltide", "UnInstalling...", MessageIcon::Exclamation);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "== Quelltide ==\nUnInstalling...\n(answered: ok)\n");
}

TEST(SetupMessageBoxes, AnUnreadableAnswersFileIsNamed) {
  ::setenv("HALVANE_SETUP_ANSWERS", "/nonexistent/answers.txt", 1);
  std::string error;
  auto host = halvane::setup::makeProcessUiHost(&error);
  ::unsetenv("HALVANE_SETUP_ANSWERS");
  EXPECT_FALSE(host);
  EXPECT_NE(error.find("/nonexistent/answers.txt"), std::string::npos) << error;
}

}  // namespace
