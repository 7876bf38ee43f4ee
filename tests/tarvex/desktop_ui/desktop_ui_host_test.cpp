// The windowed host's boxes and prompts on Qt's offscreen platform: the
// windows are found as a person would find them (by their title and their
// buttons), pressed from the program's own timers, and the answers checked.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>
#include <functional>
#include <memory>
#include <utility>
#include <string>

#include "desktop_ui_host.h"
#include "winsys/qt/qt_event_loop.h"

namespace {

using tarvex::desktop::DesktopUiOptions;
using winsys::Milliseconds;
using winsys::YesNoAnswer;

// The visible top-level window whose object name or title is `name`.
QWidget* visibleWindow(const QString& name) {
  // Closed windows can linger in topLevelWidgets(), so hidden ones are passed over. That lets the
  // tests use a null result after a call as the sign that its window is gone.
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && (widget->objectName() == name || widget->windowTitle() == name)) return widget;
  return nullptr;
}

// Searches the whole tree below `window` by type and object name. A null window gives null, so the
// result of visibleWindow() can be passed straight in.
template <typename T>
T* child(QWidget* window, const QString& name) {
  return window ? window->findChild<T*>(name) : nullptr;
}

// Qt marks a button's shortcut letter with '&', so "&No" has to match "No". text() returns a copy,
// and removing the mark leaves the button itself unchanged.
QPushButton* buttonWithText(QWidget* window, const QString& text) {
  if (!window) return nullptr;
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->text().remove('&') == text) return button;
  return nullptr;
}

// Holds the loop, the host working on it and the record the host writes. A test calls makeHost(),
// plans its presses with at(), then makes a host call that blocks while the loop runs those
// timers. The host gets a bare pointer to the loop, so loop_ is declared before host_ and outlives
// it.
class DesktopUiHostTest : public ::testing::Test {
 protected:
  // `answers` counts only together with `withAnswers`; otherwise the options keep their default
  // and the windows wait to be pressed. A second call overwrites record_ without closing it, so
  // the test must close the earlier file first.
  void makeHost(std::deque<std::string> answers = {}, bool withAnswers = false) {
    DesktopUiOptions options;
    options.loop = loop_.get();
    if (withAnswers) options.answers = winsys::AnswerQueue(std::move(answers));
    options.raiseMainWindow = [this] { ++raised_; };
    // A temporary file open for both writing and reading, which lets recorded() read back through
    // the same stream what the host wrote. It vanishes when closed.
    record_ = std::tmpfile();
    options.record = record_;
    host_ = tarvex::desktop::makeDesktopUiHost(std::move(options));
  }
  ~DesktopUiHostTest() override {
    if (record_) std::fclose(record_);
  }

  // Runs `action` once, `after` on the loop's clock from now.
  void at(Milliseconds after, std::function<void()> action) {
    // The callback needs the timer's id to switch it off, but the id exists only once
    // createTimer() has returned. Both share this pair, which the callback's copy keeps alive
    // after at() returns.
    auto shared = std::make_shared<std::pair<winsys::EventLoop::TimerId, std::function<void()>>>();
    shared->second = std::move(action);
    shared->first = loop_->createTimer(after, [this, shared] {
      // Timers re-arm themselves, so without this the action would run again every `after`
      // milliseconds. It is switched off before the action, which may itself run for a while or
      // end the prompt.
      loop_->setEnabled(shared->first, false);
      if (shared->second) shared->second();
    });
    loop_->setEnabled(shared->first, true);
  }

  // Needs an open record_. The stream has to be flushed or repositioned between writing and
  // reading; the text is then read from the start, so a call returns everything recorded so far.
  std::string recorded() const {
    std::fflush(record_);
    std::rewind(record_);
    std::string text;
    char buffer[512];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, record_)) > 0) text.append(buffer, got);
    return text;
  }

  // `true` picks the virtual clock: time jumps to the next timer, so prompts of several seconds
  // end at once and the tests can compare now() exactly.
  std::unique_ptr<winsys::EventLoop> loop_ = winsys::qt::makeQtEventLoop(true);
  std::unique_ptr<winsys::UiHost> host_;
  std::FILE* record_ = nullptr;
  int raised_ = 0;
};

// The box is up from 0 to 1000 ms. Banner ticks fall at 80, 160, ... 960, which makes 12; the 13th
// would come at 1040. In the text, the carriage return between the lines becomes a line feed and
// the one at the end is dropped.
TEST_F(DesktopUiHostTest, MessageBoxWaitsForOkWhileTheProgramsTimersFire) {
  makeHost();
  int bannerTicks = 0;
  auto banner = loop_->createTimer(Milliseconds(80), [&] { ++bannerTicks; });
  loop_->setEnabled(banner, true);
  QString shownText;
  at(Milliseconds(1000), [&] {
    QWidget* box = visibleWindow("Tarvex");
    ASSERT_NE(box, nullptr);
    shownText = static_cast<QMessageBox*>(box)->text();
    QPushButton* ok = buttonWithText(box, "OK");
    ASSERT_NE(ok, nullptr);
    ok->click();
  });
  host_->messageBox("Tarvex", "Done\rC:\\Desktop\r");
  EXPECT_EQ(shownText, "Done\nC:\\Desktop");
  EXPECT_EQ(loop_->now(), Milliseconds(1000));
  EXPECT_EQ(bannerTicks, 12);  // 80 ms ticks in the second the box was up
  EXPECT_EQ(raised_, 1);       // the main window came to the front first
  EXPECT_EQ(visibleWindow("Tarvex"), nullptr);
}

// Six calls take the six answers in order, one each. An answer that does not fit is used up too:
// "maybe" counts as ok for a message box, "sometimes" as a timeout for a prompt with a time limit.
TEST_F(DesktopUiHostTest, AnswersGivenInAdvanceAreTakenOnceTheWindowShowed) {
  makeHost({"ok", "maybe", "yes", "no", "timeout", "sometimes"}, true);
  host_->messageBox("Tarvex", "first\r");
  host_->messageBox("Tarvex", "second\r");
  EXPECT_EQ(host_->askYesNo("Tarvex", "Continue?\r", Milliseconds(11000)), YesNoAnswer::Yes);
  EXPECT_EQ(host_->askYesNo("Tarvex", "Continue?\r", Milliseconds(11000)), YesNoAnswer::No);
  EXPECT_EQ(host_->askYesNo("Tarvex", "Continue?\r", Milliseconds(11000)), YesNoAnswer::Timeout);
  EXPECT_EQ(host_->askYesNo("Tarvex", "Continue?\r", Milliseconds(11000)), YesNoAnswer::Timeout);
  // Nothing waited on the clock: the answers were there.
  EXPECT_EQ(loop_->now(), Milliseconds(0));
  const std::string text = recorded();
  EXPECT_NE(text.find("== Tarvex ==\nfirst\n(answered: ok)"), std::string::npos) << text;
  EXPECT_NE(text.find("\"maybe\" given for a message box; taken as ok"), std::string::npos) << text;
  EXPECT_NE(text.find("\"sometimes\" is not yes, no or timeout; taken as timeout"), std::string::npos) << text;
}

// The samples are taken at half seconds, well away from the moments when the bar moves. With 4000
// ms the maximum is 3 and the value is the number of whole seconds gone: at 2500 ms it is 2.
TEST_F(DesktopUiHostTest, UnansweredPromptCountsDownAndEndsWithTimeoutAfterSecondsPlusOne) {
  makeHost();
  std::vector<int> barValues;
  int barMaximum = -1;
  for (int ms : {500, 1500, 2500, 3500}) {
    at(Milliseconds(ms), [&] {
      QWidget* prompt = visibleWindow("TF_WaitForUser");
      ASSERT_NE(prompt, nullptr);
      auto* bar = child<QProgressBar>(prompt, "ProgressBar1");
      ASSERT_NE(bar, nullptr);
      barMaximum = bar->maximum();
      barValues.push_back(bar->value());
    });
  }
  // MSG_USER_WAIT with 3 seconds gives the host (3 + 1) seconds.
  EXPECT_EQ(host_->askYesNo("Tarvex", "Continue?\r", Milliseconds(4000)), YesNoAnswer::Timeout);
  EXPECT_EQ(loop_->now(), Milliseconds(4000));
  EXPECT_EQ(barMaximum, 3);
  EXPECT_EQ(barValues, (std::vector<int>{0, 1, 2, 3}));  // full during the last second
  EXPECT_EQ(visibleWindow("TF_WaitForUser"), nullptr);
}

// A time of zero seconds reaches the host as (0 + 1) seconds, so the prompt still shows for 1000
// ms.
TEST_F(DesktopUiHostTest, PromptWithTimeZeroClosesAfterOneSecond) {
  makeHost();
  EXPECT_EQ(host_->askYesNo("Tarvex", "Now?\r", Milliseconds(1000)), YesNoAnswer::Timeout);
  EXPECT_EQ(loop_->now(), Milliseconds(1000));
}

// One way to end the prompt. `name` becomes the end of the test's name, so it must be unique and
// made of letters and digits; `act` receives the visible prompt.
struct PromptAction {
  const char* name;
  std::function<void(QWidget*)> act;
  YesNoAnswer expected;
};

// The fixture is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class PromptActionTest : public DesktopUiHostTest, public ::testing::WithParamInterface<PromptAction> {};

// The action comes at 2500 ms, long before the limit of 11000 ms. The clock standing at 2500
// afterwards shows that the action ended the prompt, not the countdown.
TEST_P(PromptActionTest, EndsThePromptWithItsAnswer) {
  makeHost();
  bool acted = false;
  at(Milliseconds(2500), [&] {
    QWidget* prompt = visibleWindow("TF_WaitForUser");
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->windowTitle(), "Tarvex");
    GetParam().act(prompt);
    acted = true;
  });
  EXPECT_EQ(host_->askYesNo("Tarvex", "Continue?\r", Milliseconds(11000)), GetParam().expected);
  EXPECT_TRUE(acted);
  EXPECT_EQ(loop_->now(), Milliseconds(2500));
}

// Keys go to the widget that has the focus, or to the window when none has. sendEvent() delivers
// before it returns and does not take ownership, so the events may live on the stack.
void pressKey(QWidget* window, int key) {
  QWidget* target = window->focusWidget() ? window->focusWidget() : window;
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &press);
  QApplication::sendEvent(target, &release);
}

// The buttons are looked up by object name, so their captions do not matter here. The last lambda
// names the tests, as in Actions/PromptActionTest.EndsThePromptWithItsAnswer/Oui.
INSTANTIATE_TEST_SUITE_P(
    Actions, PromptActionTest,
    ::testing::Values(
        PromptAction{"Oui", [](QWidget* w) { child<QPushButton>(w, "Bt_OUI")->click(); }, YesNoAnswer::Yes},
        PromptAction{"Non", [](QWidget* w) { child<QPushButton>(w, "Bt_Non")->click(); }, YesNoAnswer::No},
        PromptAction{"Enter", [](QWidget* w) { pressKey(w, Qt::Key_Return); }, YesNoAnswer::Yes},
        PromptAction{"Escape", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }, YesNoAnswer::No},
        // The close box is neither button: the script's answer is not a No.
        PromptAction{"CloseBox", [](QWidget* w) { w->close(); }, YesNoAnswer::Yes}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer that does not fit falls back differently by kind of question: yes for confirm(), no
// for askYesNo() without a time limit. With a limit it is a timeout.
TEST_F(DesktopUiHostTest, ConfirmationDefaultsToYesAndAQuestionToNo) {
  makeHost({"maybe", "maybe"}, true);
  EXPECT_EQ(host_->confirm("Confirm File Replace", "Replace?"), YesNoAnswer::Yes);
  EXPECT_EQ(host_->askYesNo("Question", "Go on?", std::nullopt), YesNoAnswer::No);
}

// No is the opposite of what confirm() falls back to, so this result can only come from the
// button.
TEST_F(DesktopUiHostTest, QuestionAnsweredByItsButtons) {
  makeHost();
  at(Milliseconds(100), [&] {
    QWidget* box = visibleWindow("Confirm File Replace");
    ASSERT_NE(box, nullptr);
    buttonWithText(box, "No")->click();
  });
  EXPECT_EQ(host_->confirm("Confirm File Replace", "Replace?"), YesNoAnswer::No);
}

// The options are built here because makeHost() sets no folderExists. A missing folder counts as
// no choice and uses up its answer: had the first call gone on to "cancel", the second would
// already return the existing folder.
TEST_F(DesktopUiHostTest, FolderAnswersMustNameExistingFolders) {
  DesktopUiOptions options;
  options.loop = loop_.get();
  options.answers = winsys::AnswerQueue({"C:\\Missing", "cancel", "C:\\Program Files"});
  options.folderExists = [](std::string_view path) { return path == "C:\\Program Files"; };
  options.record = nullptr;
  host_ = tarvex::desktop::makeDesktopUiHost(std::move(options));
  EXPECT_EQ(host_->browseForFolder("Choose", "", 0), std::nullopt);
  EXPECT_EQ(host_->browseForFolder("Choose", "", 0), std::nullopt);
  EXPECT_EQ(host_->browseForFolder("Choose", "", 0), std::optional<std::string>("C:\\Program Files"));
}

// The network's password question: typed into a field that shows no
// character, answered by its buttons; the record never holds the password.
TEST_F(DesktopUiHostTest, PasswordQuestionTakesWhatIsTypedAndShowsNoneOfIt) {
  struct Case {
    const char* name;
    const char* typed;
    const char* button;
    std::optional<std::string> expected;
  };
  // OK with an empty field gives the same result as Cancel: no password.
  const Case cases[] = {
      {"typed and OK", "Pw-7 typed", "OK", std::string("Pw-7 typed")},
      {"typed and Cancel", "Pw-7 typed", "Cancel", std::nullopt},
      {"nothing typed and OK", "", "OK", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round gets a new host and record but keeps the loop, so the clock runs on from round to
    // round; at() counts from the current time.
    makeHost();
    // Starts as the wrong value, so the check below fails unless the dialog's field was really
    // seen.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString label;
    at(Milliseconds(200), [&] {
      QWidget* dialog = visibleWindow("Enter Network Password");
      ASSERT_NE(dialog, nullptr);
      QLineEdit* field = dialog->findChild<QLineEdit*>();
      ASSERT_NE(field, nullptr);
      echo = field->echoMode();
      // The texts of all labels are joined, so the check does not depend on which one shows the
      // message.
      for (QLabel* shown : dialog->findChildren<QLabel*>()) label += shown->text();
      field->setText(c.typed);
      QPushButton* button = buttonWithText(dialog, c.button);
      ASSERT_NE(button, nullptr);
      button->click();
    });
    EXPECT_EQ(host_->askPassword("Enter Network Password", "The password of ann for \\\\srv\\data (drive Z:)"),
              c.expected);
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_NE(label.indexOf("\\\\srv\\data"), -1) << label.toStdString();
    EXPECT_EQ(visibleWindow("Enter Network Password"), nullptr);
    const std::string text = recorded();
    EXPECT_NE(text.find("== Enter Network Password =="), std::string::npos) << text;
    EXPECT_EQ(text.find("Pw-7"), std::string::npos) << text;
    // Closed before the next round's makeHost() replaces the pointer, and cleared so that the
    // destructor does not close the last file a second time.
    std::fclose(record_);
    record_ = nullptr;
  }
}

// The record tells the sources apart: "(answered: ...)" for an answer given in advance, plain
// "(cancel)" for the button. A password is noted only as "a password".
TEST_F(DesktopUiHostTest, PasswordAnswersGivenInAdvanceAreTakenAndNotRecorded) {
  makeHost({"cancel", "Pw-8 given"}, true);
  EXPECT_EQ(host_->askPassword("Enter Network Password", "first"), std::nullopt);
  EXPECT_EQ(host_->askPassword("Enter Network Password", "second"), std::optional<std::string>("Pw-8 given"));
  // They run out: the dialog waits for the user, here a Cancel.
  at(Milliseconds(100), [&] { buttonWithText(visibleWindow("Enter Network Password"), "Cancel")->click(); });
  EXPECT_EQ(host_->askPassword("Enter Network Password", "third"), std::nullopt);
  const std::string text = recorded();
  EXPECT_NE(text.find("first\n(answered: cancel)"), std::string::npos) << text;
  EXPECT_NE(text.find("second\n(answered: a password)"), std::string::npos) << text;
  EXPECT_NE(text.find("third\n(cancel)"), std::string::npos) << text;
  EXPECT_EQ(text.find("Pw-8"), std::string::npos) << text;
}

}  // namespace
