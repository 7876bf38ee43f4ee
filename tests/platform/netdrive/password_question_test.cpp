// The terminal host's password question: answers file first, "cancel" or
// nothing left is no answer, and the password itself is never written out.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "winsys/ui_host.h"

namespace winsys::test {
namespace {

// Gives a headless UI host a queue of prepared answers and temporary files in place of a terminal,
// then reads back what the host wrote. The reader flushes and rewinds the stream first, so it
// returns the whole output from the start. That output must hold the question's text and a note of
// how it was answered, but not the password. The second test asks a host that overrides the other
// questions only, so its answer comes from the base class.
std::string written(std::FILE* file) {
  std::fflush(file);
  std::rewind(file);
  std::string out;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, file)) out.append(buffer, n);
  return out;
}

TEST(PasswordQuestion, AnswersComeFromTheFileAndAreNotShown) {
  std::FILE* output = std::tmpfile();
  ASSERT_NE(output, nullptr);
  std::FILE* input = std::tmpfile();  // no terminal
  // Answers are taken in order: the first question gets the password, the second gets CANCEL,
  // which counts in capitals too, and the third finds the queue empty.
  auto ui = makeHeadlessUiHost(AnswerQueue({"Top-Secret-9", "CANCEL"}), input, output);
  EXPECT_EQ(ui->askPassword("Enter Network Password", "for \\\\srv\\share"), "Top-Secret-9");
  EXPECT_EQ(ui->askPassword("Enter Network Password", "again"), std::nullopt);
  // Answers used up and no terminal: no answer.
  EXPECT_EQ(ui->askPassword("Enter Network Password", "once more"), std::nullopt);
  const std::string shown = written(output);
  EXPECT_EQ(shown.find("Top-Secret-9"), std::string::npos) << shown;
  EXPECT_NE(shown.find("for \\\\srv\\share"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(answered: a password)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(answered: cancel)"), std::string::npos) << shown;
  EXPECT_NE(shown.find("(no terminal: no password)"), std::string::npos) << shown;
  std::fclose(input);
  std::fclose(output);
}

TEST(PasswordQuestion, AHostThatCannotAskGivesNoAnswer) {
  class Plain : public UiHost {
   public:
    void messageBox(std::string_view, std::string_view) override {}
    YesNoAnswer askYesNo(std::string_view, std::string_view, std::optional<std::chrono::milliseconds>) override {
      return YesNoAnswer::Yes;
    }
    std::optional<std::string> browseForFolder(std::string_view, std::string_view, std::uint32_t) override {
      return "C:\\";
    }
  } plain;
  EXPECT_EQ(plain.askPassword("caption", "text"), std::nullopt);
}

}  // namespace
}  // namespace winsys::test
