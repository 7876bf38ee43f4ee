// The walk of SEND's text into key events, against a keyboard that records
// them: a US layout where letters are key codes 'a'.. and upper case needs
// shift, "{" is shift on its own key, and "é" is on the third level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/send_keys.h"

namespace tarvex::test {
namespace {

// Texts are walked by SendKeys against a keyboard that exists only in memory, and the recorded
// events are compared as a whole, order included, together with the way the walk ended. The walk
// asks the keyboard for the Caps Lock state and for the key of a character, then hands each press
// and release to send. Expected events are short texts: "+" for down or "-" for up, then the kind
// and the decimal code. The last test checks the table of key names directly.
class RecordingKeyboard : public KeyboardTarget {
 public:
  bool capsLock = false;
  std::vector<std::string> events;

  bool capsLockOn() override { return capsLock; }
  // The second number is the modifier state the character needs: 0 for none, 1 for shift, 6 for
  // the third level. 'J' gives the code of 'j' with 1, so the walk has to put shift around the
  // same key that types 'j'.
  std::optional<winsys::CharacterKey> keyForCharacter(char c) override {
    if (c >= 'a' && c <= 'z') return winsys::CharacterKey{static_cast<unsigned>(c), 0};
    if (c >= 'A' && c <= 'Z') return winsys::CharacterKey{static_cast<unsigned>(c - 'A' + 'a'), 1};
    if (c == '{') return winsys::CharacterKey{34, 1};
    if (c == '}') return winsys::CharacterKey{35, 1};
    if (c == '\\') return winsys::CharacterKey{51, 0};
    if (c == ' ') return winsys::CharacterKey{65, 0};
    if (c == '\xE9') return winsys::CharacterKey{26, 6};  // é on the third level
    // No key for this character: the walk skips it and goes on.
    return std::nullopt;
  }
  void send(const KeyEvent& event) override {
    std::string text = event.keyUp ? "-" : "+";
    switch (event.kind) {
      case KeyEvent::Kind::VirtualKey: text += "vk" + std::to_string(event.code); break;
      case KeyEvent::Kind::Keycode: text += "kc" + std::to_string(event.code); break;
      case KeyEvent::Kind::Keysym: text += "sym" + std::to_string(event.code); break;
    }
    // Written only when it is not zero, so most expected texts have no such part; Escape is the
    // exception with "+vk27/s1".
    if (event.scanCode) text += "/s" + std::to_string(event.scanCode);
    events.push_back(text);
  }
};

struct WalkCase {
  const char* name;
  std::string text;
  bool capsLock;
  std::vector<std::string> events;
  SendKeysEnd end;
};

class SendKeysWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(SendKeysWalkTest, SendsTheEventsInOrder) {
  RecordingKeyboard keyboard;
  keyboard.capsLock = GetParam().capsLock;
  // The code page fold serves the names in braces, which match without regard to case.
  const SendKeysEnd end = SendKeys(GetParam().text, keyboard, CaseFold(1252));
  EXPECT_EQ(end, GetParam().end);
  EXPECT_EQ(keyboard.events, GetParam().events);
}

// This keyboard's key code for a letter is the letter's own character code, so "+kc" + kA reads
// "+kc97".
const std::string kA = std::to_string('a');
const std::string kB = std::to_string('b');
const std::string kX = std::to_string('x');

// Modifiers named in braces wait for the next key that can be sent: in "{SHIFT}\x01x" shift
// outlasts the skipped character and goes around x. Several of them are pressed as 16, 18, 17
// whatever their order in the text, and released in that same order. A backslash is an escape only
// before "{"; in "\\}" it is typed as itself. With Caps Lock on, key 20 is tapped before the text
// and again after it.
INSTANTIATE_TEST_SUITE_P(
    Texts, SendKeysWalkTest,
    ::testing::Values(
        WalkCase{"LetterTabLetter", "a{TAB}b", false,
                 {"+kc" + kA, "-kc" + kA, "+vk9", "-vk9", "+kc" + kB, "-kc" + kB}, SendKeysEnd::Done},
        WalkCase{"EscapedBrace", "\\{x}", false,
                 {"+vk16", "+kc34", "-kc34", "-vk16", "+kc" + kX, "-kc" + kX, "+vk16", "+kc35", "-kc35", "-vk16"},
                 SendKeysEnd::Done},
        WalkCase{"PendingShiftOnACharacter", "{SHIFT}a", false, {"+vk16", "+kc" + kA, "-kc" + kA, "-vk16"},
                 SendKeysEnd::Done},
        WalkCase{"PendingAltOnANamedKeyIsLetGoAfterIt", "{ALT}{F4}", false, {"+vk115", "-vk115", "-vk18"},
                 SendKeysEnd::Done},
        WalkCase{"PendingInTheirOrder", "{CONTROL}{ALT}{SHIFT}x", false,
                 {"+vk16", "+vk18", "+vk17", "+kc" + kX, "-kc" + kX, "-vk16", "-vk18", "-vk17"}, SendKeysEnd::Done},
        WalkCase{"NamesWithoutRegardToCase", "{return}{Return}", false, {"+vk13", "-vk13", "+vk13", "-vk13"},
                 SendKeysEnd::Done},
        WalkCase{"EscapeHasItsScanCode", "{ESCAPE}", false, {"+vk27/s1", "-vk27/s1"}, SendKeysEnd::Done},
        WalkCase{"UnknownNameEndsAfterTheKeysBefore", "a{Foo}b", false, {"+kc" + kA, "-kc" + kA},
                 SendKeysEnd::UnknownKeyName},
        WalkCase{"BraceWithoutEndIsAnUnknownName", "a{TAB", false, {"+kc" + kA, "-kc" + kA},
                 SendKeysEnd::UnknownKeyName},
        WalkCase{"UntranslatableCharacterIsSkippedModifiersStay", "{SHIFT}\x01x", false,
                 {"+vk16", "+kc" + kX, "-kc" + kX, "-vk16"}, SendKeysEnd::Done},
        WalkCase{"CapsLockOffAndOnAgain", "a", true, {"+vk20", "-vk20", "+kc" + kA, "-kc" + kA, "+vk20", "-vk20"},
                 SendKeysEnd::Done},
        WalkCase{"CapsLockNotBackAfterAnUnknownName", "{Foo}", true, {"+vk20", "-vk20"},
                 SendKeysEnd::UnknownKeyName},
        WalkCase{"ThirdLevelCharacter", "\xE9", false,
                 {"+sym65027", "+kc26", "-kc26", "-sym65027"}, SendKeysEnd::Done},
        WalkCase{"BackslashAndClosingBraceAreCharacters", "\\}", false,
                 {"+kc51", "-kc51", "+vk16", "+kc35", "-kc35", "-vk16"}, SendKeysEnd::Done},
        WalkCase{"SpaceByName", "{SPACE}", false, {"+vk32", "-vk32"}, SendKeysEnd::Done}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyNamesTest, TableHasTheNamesInOrder) {
  EXPECT_EQ(kKeyNames.front().name, "CANCEL");
  EXPECT_EQ(kKeyNames.back().name, "OEM_CLEAR");
  const CaseFold fold(1252);
  // The result is dereferenced next, so a missing name has to stop the test here.
  ASSERT_NE(FindKeyName(fold, "f24"), nullptr);
  // The function keys are numbered in a row: F4 is 115 in the cases above, and 20 further on F24
  // is 135.
  EXPECT_EQ(FindKeyName(fold, "f24")->virtualKey, 135);
  EXPECT_EQ(FindKeyName(fold, "RETURN")->virtualKey, 13);
  // The key goes by the name RETURN alone; ENTER is not a second name for it, so a script using it
  // ends as with an unknown name.
  EXPECT_EQ(FindKeyName(fold, "ENTER"), nullptr);
}

}  // namespace
}  // namespace tarvex::test
