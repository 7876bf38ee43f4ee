/*
 * Drives a four-field address control with key and focus events inside a shown dialog, then checks
 * field texts, focus, signals and reported messages. The fixture places one button before the
 * control and one after it, so focus leaving in either direction can be seen, and it collects
 * messages in a list. Tests either type through the fixture's helpers, which exercises the check
 * made while typing, or set field texts directly and call getAddress, which makes its own check.
 * The Escape tests build their own dialogs, because the outcome there concerns what the control's
 * parent is.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "ui/ip_address_control.h"

namespace priority::ui {
namespace {

// A dialog holding a button, the control and a default OK button, with the
// control's "Error" boxes recorded instead of shown.
class IpAddressControlTest : public ::testing::Test {
 protected:
  explicit IpAddressControlTest(bool noCheck = false) {
    auto* layout = new QVBoxLayout(&dialog_);
    // Qt's default tab order follows creation order, so creating the three widgets in this
    // sequence puts before_ ahead of the control and ok_ behind it. The Tab tests depend on that.
    before_ = new QPushButton("Before", &dialog_);
    control_ = new IpAddressControl(&dialog_, noCheck);
    ok_ = new QPushButton("OK", &dialog_);
    ok_->setDefault(true);
    layout->addWidget(before_);
    layout->addWidget(control_);
    layout->addWidget(ok_);
    control_->setMessageSink([this](QWidget*, const QString& caption, const QString& text) {
      messages_.push_back((caption + ": " + text).toStdString());
    });
    dialog_.resize(300, 150);
    dialog_.show();
    dialog_.activateWindow();
    // Qt sends focus events only within the active window, so activation must finish before a test
    // sets focus. This is an EXPECT because gtest's fatal assertions cannot be used in a
    // constructor.
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog_));
  }

  // Fields are numbered from 1 to 4, not from 0.
  QLineEdit* field(int number) { return control_->field(number); }
  void type(int number, const char* keys) { QTest::keyClicks(field(number), keys); }
  // Asks the dialog, not the application, for its focus child.
  QWidget* focused() { return dialog_.focusWidget(); }

  // Owns the three widgets below as their Qt parent, so the raw pointers must not be deleted.
  QDialog dialog_;
  QPushButton* before_;
  IpAddressControl* control_;
  QPushButton* ok_;
  std::vector<std::string> messages_;
};

TEST_F(IpAddressControlTest, ThreeDigitsMoveOnToTheNextFieldWithItsTextSelected) {
  // Field 2 needs some text beforehand, or there would be no selection to observe on arrival.
  field(2)->setText("7");
  field(1)->setFocus();
  type(1, "192");
  EXPECT_EQ(field(1)->text(), "192");
  EXPECT_EQ(focused(), field(2));
  EXPECT_EQ(field(2)->selectedText(), "7");
  EXPECT_TRUE(messages_.empty());
}

TEST_F(IpAddressControlTest, AValueAbove255IsRefusedAndTheCursorStays) {
  field(1)->setFocus();
  // The third digit completes 300, which is above 255: one message appears and focus stays, with
  // the text selected so that further typing replaces it.
  type(1, "300");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], "Error: 300 is not a valid entry.  Please specify a value between 0 and 255 for this field.");
  EXPECT_EQ(focused(), field(1));
  EXPECT_EQ(field(1)->selectedText(), "300");
}

TEST_F(IpAddressControlTest, ALetterIsNotInserted) {
  field(1)->setFocus();
  type(1, "1a-");
  EXPECT_EQ(field(1)->text(), "1");
  EXPECT_EQ(focused(), field(1));
}

TEST_F(IpAddressControlTest, PastedTextKeepsToDigits) {
  field(1)->setFocus();
  // insert() involves no key event, so filtering keystrokes alone would not keep these letters
  // out.
  field(1)->insert("ab");
  EXPECT_EQ(field(1)->text(), "");
}

TEST_F(IpAddressControlTest, BlankAndDotMoveToTheNextFieldAndNotPastTheFourth) {
  field(1)->setFocus();
  type(1, "10.");
  EXPECT_EQ(focused(), field(2));
  // Key clicks go straight to the named widget whether or not it has focus, so the focus checks
  // are what prove each move.
  type(2, "0 ");
  EXPECT_EQ(focused(), field(3));
  type(3, ".");
  type(4, "5.");
  EXPECT_EQ(focused(), field(4));
  // The texts show that dots and blanks act as separators and are not inserted.
  EXPECT_EQ(field(1)->text() + "|" + field(2)->text() + "|" + field(4)->text(), "10|0|5");
}

TEST_F(IpAddressControlTest, ArrowsCrossFieldsAtTheirEdges) {
  // Field 2 gets two digits so that a caret at position 1 lies inside "22": the first Left only
  // moves it to 0, and the second crosses to field 1.
  control_->setAddress({1, 22, 3, 4});
  field(2)->setFocus();
  field(2)->setCursorPosition(1);
  QTest::keyClick(field(2), Qt::Key_Left);
  EXPECT_EQ(focused(), field(2));  // the caret was not at the start
  QTest::keyClick(field(2), Qt::Key_Left);
  EXPECT_EQ(focused(), field(1));
  EXPECT_EQ(field(1)->cursorPosition(), 0);
  EXPECT_FALSE(field(1)->hasSelectedText());
  // Field 1 holds the single digit "1", so position 1 is its end and Right crosses over.
  field(1)->setCursorPosition(1);
  QTest::keyClick(field(1), Qt::Key_Right);
  EXPECT_EQ(focused(), field(2));
  EXPECT_FALSE(field(2)->hasSelectedText());
  field(1)->setFocus();
  field(1)->setCursorPosition(0);
  QTest::keyClick(field(1), Qt::Key_Left);  // nothing before the first
  EXPECT_EQ(focused(), field(1));
}

TEST_F(IpAddressControlTest, TabLeavesTheWholeControl) {
  field(2)->setFocus();
  // Tab skips the remaining fields, and Shift+Tab the earlier ones; only separators, arrows and a
  // full field move focus inside the control.
  QTest::keyClick(field(2), Qt::Key_Tab);
  EXPECT_EQ(focused(), ok_);
  field(3)->setFocus();
  QTest::keyClick(field(3), Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), before_);
}

TEST_F(IpAddressControlTest, FocusOnTheControlGoesToTheFirstFieldSelected) {
  control_->setAddress({10, 0, 0, 5});
  before_->setFocus();
  QTest::keyClick(before_, Qt::Key_Tab);
  EXPECT_EQ(focused(), field(1));
  EXPECT_EQ(field(1)->selectedText(), "10");
}

TEST_F(IpAddressControlTest, EnterPressesTheDefaultButton) {
  QSignalSpy clicked(ok_, &QPushButton::clicked);
  field(1)->setFocus();
  QTest::keyClick(field(1), Qt::Key_Return);
  EXPECT_EQ(clicked.count(), 1);
}

TEST_F(IpAddressControlTest, AnUntouchedControlReadsZeroes) {
  // The starting values 9 and -1 differ from the expected zeros, so the checks prove that
  // getAddress wrote both outputs.
  IpAddressBytes bytes{9, 9, 9, 9};
  int failed = -1;
  EXPECT_TRUE(control_->getAddress(true, &bytes, &failed));
  EXPECT_EQ(bytes, (IpAddressBytes{0, 0, 0, 0}));
  EXPECT_EQ(failed, 0);
  EXPECT_TRUE(messages_.empty());
}

// One set of field texts and the outcome of reading it. failedField is 1 to 4, or 0 for success,
// and message leaves out the "Error: " prefix that the test adds.
struct ReadCase {
  const char* fields[4];
  bool ok;
  int failedField;
  const char* message;  // empty: none
};

// gtest finds this by argument-dependent lookup when it prints a case, so it must stay in the
// namespace of ReadCase.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.fields[0] << "|" << c.fields[1] << "|" << c.fields[2] << "|" << c.fields[3];
}

class AddressReads : public IpAddressControlTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(AddressReads, FirstFailedFieldIsNamedFocusedAndTheBytesKept) {
  const ReadCase& c = GetParam();
  // setText bypasses the check made at the third typed digit, so values such as 256 are still
  // there when getAddress reads.
  for (int i = 0; i < 4; ++i) field(i + 1)->setText(c.fields[i]);
  IpAddressBytes bytes{1, 2, 3, 4};
  int failed = -1;
  EXPECT_EQ(control_->getAddress(true, &bytes, &failed), c.ok);
  EXPECT_EQ(failed, c.failedField);
  if (c.ok) {
    EXPECT_TRUE(messages_.empty());
    return;
  }
  // A failed read stores nothing, not even the good fields before the bad one: with "10", "256"
  // the first byte stays 1.
  EXPECT_EQ(bytes, (IpAddressBytes{1, 2, 3, 4}));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], std::string("Error: ") + c.message);
  EXPECT_EQ(focused(), field(c.failedField));
  EXPECT_EQ(field(c.failedField)->selectedText(), c.fields[c.failedField - 1]);
}

// Blank fields and leading zeros are accepted. In the case with both 256 and 999 only field 2 is
// reported, since reading stops at the first bad field.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddressReads,
    ::testing::Values(
        ReadCase{{"10", "0", "0", "5"}, true, 0, ""}, ReadCase{{"255", "255", "255", "255"}, true, 0, ""},
        ReadCase{{"", "1", "", "007"}, true, 0, ""},
        ReadCase{{"10", "256", "999", "1"}, false, 2,
                 "256 is not a valid entry.  Please specify a value between 0 and 255 for this field."},
        ReadCase{{"1", "2", "3", "300"}, false, 4,
                 "300 is not a valid entry.  Please specify a value between 0 and 255 for this field."}));

TEST_F(IpAddressControlTest, ReadingQuietlyNamesTheFieldWithoutABox) {
  field(3)->setText("400");
  int failed = 0;
  // Passing false suppresses only the message; focus still goes to the bad field. A null byte
  // pointer is accepted when just the verdict is wanted.
  EXPECT_FALSE(control_->getAddress(false, nullptr, &failed));
  EXPECT_EQ(failed, 3);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(focused(), field(3));
}

TEST(IpAddressText, ANegativeValueIsAMissingOne) {
  EXPECT_EQ(invalidFieldText(-1), "Missing value in IP address");
  EXPECT_EQ(invalidFieldText(256), "256 is not a valid entry.  Please specify a value between 0 and 255 for this field.");
}

TEST_F(IpAddressControlTest, SetAddressShowsDecimalsAndReadsBack) {
  QSignalSpy changed(control_, &IpAddressControl::fieldChanged);
  control_->setAddress({192, 168, 0, 1});
  EXPECT_EQ(field(1)->text(), "192");
  EXPECT_EQ(field(3)->text(), "0");
  IpAddressBytes bytes{};
  EXPECT_TRUE(control_->getAddress(true, &bytes));
  EXPECT_EQ(bytes, (IpAddressBytes{192, 168, 0, 1}));
  // Setting an address emits one signal for each field, beginning with field 1.
  EXPECT_EQ(changed.count(), 4);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 1);
}

TEST_F(IpAddressControlTest, TypingReportsTheFieldToTheParent) {
  QSignalSpy changed(control_, &IpAddressControl::fieldChanged);
  field(2)->setFocus();
  type(2, "4");
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 2);
}

TEST_F(IpAddressControlTest, FieldsAndDotsAreLaidOutByTheDotWidth) {
  control_->setFixedSize(203, 24);
  // Lets the pending layout and resize events run, since the geometry read below depends on them.
  QApplication::processEvents();
  const QRect client = control_->contentsRect();
  EXPECT_LT(client.width(), 203);  // inside the sunken edge
  const int d = control_->fontMetrics().horizontalAdvance(QLatin1Char('.'));
  // Integer division leaves spare pixels at the right. With a client width of 199 and a dot width
  // of 4, w is (199 - 12) / 4 = 46, the fields start at offsets 0, 50, 100 and 150, and 3 pixels
  // remain.
  const int w = (client.width() - 3 * d) / 4;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(field(i + 1)->x(), client.left() + i * (w + d)) << i;
    EXPECT_EQ(field(i + 1)->width(), w) << i;
    EXPECT_EQ(field(i + 1)->geometry().bottom(), client.bottom()) << i;
  }
}

// The darkest pixel drawn in the dots' places.
int darkestDotPixel(IpAddressControl& control) {
  const QImage image = control.grab().toImage();
  const QRect client = control.contentsRect();
  const int d = control.fontMetrics().horizontalAdvance(QLatin1Char('.'));
  const int w = (client.width() - 3 * d) / 4;
  int darkest = 255;
  // Dot n, counted from 0, follows n + 1 fields and n dots. With w = 46 and d = 4, dot 1 covers
  // offsets 96 to 99.
  for (int dot = 0; dot < 3; ++dot)
    for (int x = client.left() + (dot + 1) * w + dot * d; x < client.left() + (dot + 1) * w + (dot + 1) * d; ++x)
      for (int y = client.top(); y <= client.bottom(); ++y) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

TEST_F(IpAddressControlTest, EnabledReadOnlyAndDisabledLooks) {
  control_->setFixedSize(200, 24);
  QApplication::processEvents();
  const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
  const QColor buttonFace = QApplication::palette().color(QPalette::Active, QPalette::Button);
  // If the style used one colour for both roles, the background checks below could not tell the
  // looks apart.
  ASSERT_NE(base, buttonFace);
  EXPECT_EQ(control_->palette().color(QPalette::Window), base);
  const int enabledDots = darkestDotPixel(*control_);

  control_->setReadOnly(true);
  EXPECT_TRUE(field(1)->isReadOnly());
  EXPECT_EQ(control_->palette().color(QPalette::Window), buttonFace);
  EXPECT_NEAR(darkestDotPixel(*control_), enabledDots, 20);  // window-text dots on the button face

  // Read-only is cleared first so that the grey look can come only from disabling.
  control_->setReadOnly(false);
  control_->setEnabled(false);
  EXPECT_FALSE(field(4)->isEnabled());
  EXPECT_EQ(control_->palette().color(QPalette::Window), buttonFace);
  // A higher qGray value is lighter, so disabled dots must be clearly paler than enabled ones.
  EXPECT_GT(darkestDotPixel(*control_), enabledDots + 40);  // grey dots
  control_->setEnabled(true);
  EXPECT_TRUE(field(4)->isEnabled());
  EXPECT_EQ(control_->palette().color(QPalette::Window), base);
}

// TEST_F default-constructs its fixture, so the constructor flag needs a subclass to pass it.
class NoCheckControl : public IpAddressControlTest {
 protected:
  NoCheckControl() : IpAddressControlTest(true) {}
};

TEST_F(NoCheckControl, MovesOnWithoutCheckingButReadingStillChecks) {
  field(1)->setFocus();
  // The same input brings up a message in the checking control. Here focus moves on, and the bad
  // value is caught only by getAddress.
  type(1, "300");
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(focused(), field(2));
  int failed = 0;
  EXPECT_FALSE(control_->getAddress(true, nullptr, &failed));
  EXPECT_EQ(failed, 1);
}

TEST(IpAddressEscape, OnAPageItCancelsTheEnclosingDialog) {
  QDialog outer;
  // The control's parent is a plain widget, not the dialog, so Escape has to reach past the page
  // to the dialog around it.
  auto* page = new QWidget(&outer);
  auto* control = new IpAddressControl(page);
  outer.show();
  QSignalSpy rejected(&outer, &QDialog::rejected);
  control->field(2)->setFocus();
  QTest::keyClick(control->field(2), Qt::Key_Escape);
  EXPECT_EQ(rejected.count(), 1);
}

TEST(IpAddressEscape, OnAPlainDialogTheDialogClosesItself) {
  QDialog dialog;
  auto* control = new IpAddressControl(&dialog);
  dialog.show();
  QSignalSpy rejected(&dialog, &QDialog::rejected);
  control->field(1)->setFocus();
  QTest::keyClick(control->field(1), Qt::Key_Escape);
  // Exactly one rejection also rules out the control and the dialog both cancelling.
  EXPECT_EQ(rejected.count(), 1);
}

}  // namespace
}  // namespace priority::ui
