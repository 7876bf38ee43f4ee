// The tool's command line and exit codes against a host that records what
// it was asked: SplitCommandLine's rules and every row of the exit-code table
// with the edge cases of quoting, blanks and the silent switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver_setup.h"
#include "driversetup_ui.h"
#include "split_command_line.h"

namespace {

using namespace driversetup;

// `name` becomes the suffix of the generated test's name, so GoogleTest needs it unique within the
// table and made of letters, digits or underscores.
struct SplitCase {
  const char* name;
  std::string line;
  std::vector<std::string> tokens;
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

// The limit of 4 is the number of tokens at most: program, path, hardware ID and one last token
// that takes whatever is left of the line.
TEST_P(SplitTest, CutsAsTheToolDoes) { EXPECT_EQ(splitCommandLine(GetParam().line, 4), GetParam().tokens); }

// A token that begins with a quote is expected to lose its first and last characters, and blanks
// cut even between quotes. So `p "a b" c` is cut into `p`, `"a`, `b"` and `c`; `"a` shrinks to an
// empty token, while `b"` stays whole because its quote is not in front. Only the fourth token
// keeps its inner and trailing blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitTest,
    ::testing::Values(
        SplitCase{"Empty", "", {}},
        SplitCase{"OnlyBlanks", " \t ", {}},
        SplitCase{"RunsOfSeparators", "a  \t b\t\tc", {"a", "b", "c"}},
        SplitCase{"FourthTakesTheRest", "p a b c d  e", {"p", "a", "b", "c d  e"}},
        SplitCase{"FourthKeepsATrailingBlank", "p a b /s ", {"p", "a", "b", "/s "}},
        SplitCase{"QuotedWithoutBlanks", "p \"D:\\x.inf\" id", {"p", "D:\\x.inf", "id"}},
        SplitCase{"QuotesDoNotGroup", "p \"a b\" c", {"p", "", "b\"", "c"}},
        SplitCase{"QuoteLosesLastCharacterWhateverItIs", "p \"abc", {"p", "ab"}},
        SplitCase{"LoneQuote", "p \"", {"p", ""}},
        SplitCase{"QuoteInsideStays", "p a\"b", {"p", "a\"b"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A host that records the calls and answers the file test and the update.
class RecordingHost : public DriverSetupHost {
 public:
  // Text and caption are copied because the views need not outlive the call. An absent caption
  // stays `nullopt`, distinct from an empty one.
  void messageBox(std::string_view text, std::optional<std::string_view> caption, BoxIcon icon) override {
    boxes.push_back({std::string(text), caption ? std::optional<std::string>(std::string(*caption)) : std::nullopt, icon});
  }
  bool fileReadable(std::string_view path) override {
    testedFile = std::string(path);
    return readable;
  }
  // Start, update and finish append to one string, so a single comparison checks which calls came,
  // how often and in what order.
  void startProgress() override { progress += "start,"; }
  void finishProgress() override { progress += "finish,"; }
  bool updateDriver(std::string_view hardwareId, std::string_view infPath, bool silentMode) override {
    progress += "update,";
    updatedId = std::string(hardwareId);
    updatedPath = std::string(infPath);
    silent = silentMode;
    return updateResult;
  }

  struct Box {
    std::string text;
    std::optional<std::string> caption;
    BoxIcon icon;
  };
  std::vector<Box> boxes;
  std::string testedFile, progress, updatedId, updatedPath;
  bool silent = false;
  bool readable = true;
  bool updateResult = true;
};

// The defaulted fields at the end are filled by position: `true, false, true, false` in
// UpdateRefused means updated, not silent, readable, update fails. `updated` says that the update
// was attempted, not that it succeeded.
struct ExitCase {
  const char* name;
  std::string commandLine;
  int exitCode;
  const char* boxText;  // nullptr: no box
  bool updated;
  bool silent = false;
  bool readable = true;
  bool updateResult = true;
};

class ExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodeTest, EndsWithItsCode) {
  const ExitCase& c = GetParam();
  RecordingHost host;
  host.readable = c.readable;
  host.updateResult = c.updateResult;
  EXPECT_EQ(runDriverSetup(c.commandLine, host), c.exitCode);
  if (c.boxText) {
    // This has to be an ASSERT: with no box recorded, the next line would index an empty vector.
    ASSERT_EQ(host.boxes.size(), 1u);
    EXPECT_EQ(host.boxes[0].text, c.boxText);
  } else {
    // The streamed text is evaluated only on failure, when a first box exists.
    EXPECT_TRUE(host.boxes.empty()) << host.boxes[0].text;
  }
  // For a refused command line the empty string also proves that the progress display was never
  // started.
  EXPECT_EQ(host.progress, c.updated ? "start,update,finish," : "");
  if (c.updated) {
    // Path and ID are fixed here, so a row with `updated` set must pass the values of `kArgs`,
    // quoted or not.
    EXPECT_EQ(host.updatedPath, "D:\\HALNET.INF");
    EXPECT_EQ(host.updatedId, "PCI\\VEN_1D5A&DEV_0A21");
    EXPECT_EQ(host.silent, c.silent);
  }
}

const std::string kProgram = "/usr/bin/driversetup";
// The leading blank separates the arguments from the program path put before them.
const std::string kArgs = " D:\\HALNET.INF PCI\\VEN_1D5A&DEV_0A21";

// Code 5 covers both a failed update and a fourth token other than exactly `/s`; `updated` tells
// them apart. A blank in the program path shifts the tokens: `/opt/my`, `tools/driversetup`, the
// path, then the ID as the fourth, hence 5. `/s ` and `/s now` fail the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, ExitCodeTest,
    ::testing::Values(
        ExitCase{"Updated", kProgram + kArgs, 0, nullptr, true},
        ExitCase{"UpdatedSilently", kProgram + kArgs + " /s", 0, nullptr, true, true},
        ExitCase{"UpdateRefused", kProgram + kArgs, 5, nullptr, true, false, true, false},
        ExitCase{"NoArgument", kProgram, 1,
                 "Les parametres possibles sont\n le chemin d'acces \n l'hardware ID \n mode silencieux (optionnel)",
                 false},
        ExitCase{"NoArgumentTrailingBlanks", kProgram + "   ", 1, kParametersHelpText.data(), false},
        ExitCase{"OnlySilentSwitch", kProgram + " /s", 2, nullptr, false},
        ExitCase{"OneArgument", kProgram + " D:\\HALNET.INF", 3, "Il manque le chemin d'acces ou l'hardware ID", false},
        ExitCase{"UpperCaseSwitchAlone", kProgram + " /S", 3, kMissingArgumentText.data(), false},
        ExitCase{"SwitchFirst", kProgram + " /s D:\\HALNET.INF", 4, nullptr, false},
        ExitCase{"SwitchSecond", kProgram + " D:\\HALNET.INF /s", 4, nullptr, false},
        ExitCase{"UpperCaseSwitchThird", kProgram + kArgs + " /S", 5, nullptr, false},
        ExitCase{"TextAfterTheSwitch", kProgram + kArgs + " /s now", 5, nullptr, false},
        ExitCase{"TrailingBlankAfterTheSwitch", kProgram + kArgs + " /s ", 5, nullptr, false},
        ExitCase{"TrailingBlankWithoutSwitch", kProgram + kArgs + " ", 0, nullptr, true},
        ExitCase{"QuotedArguments", kProgram + " \"D:\\HALNET.INF\" \"PCI\\VEN_1D5A&DEV_0A21\"", 0, nullptr, true},
        ExitCase{"QuotedPathWithBlanks", kProgram + " \"D:\\my cd\\HALNET.INF\" PCI\\VEN_1D5A&DEV_0A21", 5, nullptr,
                 false},
        ExitCase{"ProgramPathWithBlanks", "/opt/my tools/driversetup" + kArgs, 5, nullptr, false},
        ExitCase{"MissingPath", kProgram + kArgs, 6, "Le chemin D:\\HALNET.INF n'existe pas! ", false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DriverSetupBoxesTest, CaptionsAndIcons) {
  RecordingHost help;
  runDriverSetup("p", help);
  EXPECT_EQ(help.boxes.at(0).caption, "Infos sur les parametres");
  EXPECT_EQ(help.boxes.at(0).icon, BoxIcon::Information);
  RecordingHost missing;
  runDriverSetup("p a", missing);
  EXPECT_EQ(missing.boxes.at(0).caption, "Infos sur les parametres");
  EXPECT_EQ(missing.boxes.at(0).icon, BoxIcon::Information);
  RecordingHost path;
  path.readable = false;
  runDriverSetup("p \"C:\\x.inf\" id", path);
  // The quotes are gone before the file is tested, and the message shows the stripped path too.
  EXPECT_EQ(path.testedFile, "C:\\x.inf");
  EXPECT_EQ(path.boxes.at(0).text, "Le chemin C:\\x.inf n'existe pas! ");
  EXPECT_EQ(path.boxes.at(0).caption, std::nullopt);
  EXPECT_EQ(path.boxes.at(0).icon, BoxIcon::Stop);
}

TEST(ProgressBarTest, StepsByFourAndStartsOverPastTheEnd) {
  // Seeded with 0, so `positions[i]` is the value after i steps: 25 steps of 4 reach 100, which is
  // still shown, and the 26th would pass it and gives 0.
  std::vector<int> positions{0};
  for (int i = 0; i < 27; ++i) positions.push_back(stepProgress(positions.back()));
  EXPECT_EQ(positions[1], 4);
  EXPECT_EQ(positions[25], 100);
  EXPECT_EQ(positions[26], 0);
  EXPECT_EQ(positions[27], 4);
}

}  // namespace
