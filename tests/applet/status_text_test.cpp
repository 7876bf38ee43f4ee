/*
 * Checks how status codes of the control service become the messages the applet shows, and that
 * the string table keeps its exact wording. A table of cases drives one parameterised test, which
 * asks for both the string id and the finished text of a code. Separate tests cover the joining of
 * a prefix and the lookup of single strings. The tests share no state, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "model/status_text.h"
#include "resources/string_table.h"

namespace priority::model {
namespace {

struct StatusCase {
  BroltStatus status;
  int stringId;
  const char* text;
};

// gtest finds this by argument-dependent lookup and names a failing row by its code, as in "status
// 0xe000005", instead of dumping its bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << "status 0x" << std::hex << c.status; }

class StatusTexts : public ::testing::TestWithParam<StatusCase> {};

// Checking id and text apart tells a wrong mapping from a wrong string. With an empty prefix no
// blank may come before the text.
TEST_P(StatusTexts, EachStatusHasItsString) {
  EXPECT_EQ(statusStringId(GetParam().status), GetParam().stringId);
  EXPECT_EQ(statusErrorText(GetParam().status, ""), GetParam().text);
}

// From 0x0E000001 to 0x0E00000D the id is the low byte plus 7: 0x0E000005 gives 5 + 7 = 12. The
// last three rows lie outside that range and fall back to id 20.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusTexts,
    ::testing::Values(StatusCase{0x0E000001, 8, "Failed to initialize."},
                      StatusCase{0x0E000002, 9, "Failed to initialize prioritization control service."},
                      StatusCase{0x0E000003, 10, "The specified classification mode is not valid."},
                      StatusCase{0x0E000004, 11, "The specified priority filter is not valid."},
                      StatusCase{0x0E000005, 12, "The specified traffic class already exist."},
                      StatusCase{0x0E000006, 13, "The specified traffic class does not exist."},
                      StatusCase{0x0E000007, 14, "The specified traffic class contains an invalid priority filter."},
                      StatusCase{0x0E000008, 15, "Insufficient buffer supplied to hold the data."},
                      StatusCase{0x0E000009, 16, "Unable to allocate memory."},
                      StatusCase{0x0E00000A, 17, "The specified device does not exist or it is not enabled."},
                      StatusCase{0x0E00000B, 18, "The specified filter contains unsupported information."},
                      StatusCase{0x0E00000C, 19, "Invalid arguments."},
                      StatusCase{0x0E00000D, 20, "Unknown Error."},
                      StatusCase{0x0E000000, 20, "Unknown Error."},
                      StatusCase{0, 20, "Unknown Error."},
                      StatusCase{0xFFFFFFFF, 20, "Unknown Error."}));

TEST(StatusErrorText, PrefixThenOneBlank) {
  // The prefix ends in a colon without a blank, so the blank in the result is added by the
  // function.
  EXPECT_EQ(statusErrorText(0x0E000005, "Failed to add the priority filter:"),
            "Failed to add the priority filter: The specified traffic class already exist.");
  EXPECT_EQ(statusErrorText(0x12345678, "Failed to add the priority filter:"),
            "Failed to add the priority filter: Unknown Error.");
}

TEST(StringTable, KeepsTheExactTexts) {
  using resources::appletString;
  // The closing blank belongs to the text; trimming the table would break this.
  EXPECT_EQ(appletString(2), "Network Traffic Prioritization ");
  EXPECT_EQ(appletString(10001), "Halvane(R) Quelltide");
  EXPECT_EQ(appletString(57344), "Quelltide");
  EXPECT_EQ(appletString(10006), "SOFTWARE\\Halvane\\Quelltide\\Filters\\");
  EXPECT_EQ(appletString(3).back(), 'r');  // no closing full stop
  // An id that is not in the table gives an empty text, not an error.
  EXPECT_TRUE(appletString(4242).empty());
  EXPECT_EQ(resources::couldNotConnectText("10.0.0.5"), "Error:  Could not connect to 10.0.0.5.");
  const std::string text163 = resources::noSupportedAdaptersText();
  // rfind with position 0 can match only at the very start, so a result of 0 means "begins with".
  EXPECT_EQ(text163.rfind("Error: The existing drivers do not support Quelltide.  Update your drivers or download "
                          "the latest drivers from ", 0),
            0u);
  EXPECT_NE(text163.find(std::string(resources::kSupportHost) + " and follow the recommended upgrade instructions."),
            std::string::npos);
}

}  // namespace
}  // namespace priority::model
