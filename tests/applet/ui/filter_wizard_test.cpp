/*
 * Walks the filter wizard page by page with real clicks and key presses, then checks the entry it
 * leaves in the session's filter list. Tests start with open(), choose a route with toCustom() or
 * the pre-defined list, move with next() and back(), and end with finish() or Cancel. Pages are
 * told apart by number and controls by object name. Finished filters are compared byte for byte,
 * so a value left over from an abandoned route shows up. Message boxes, warnings and the help
 * viewer are replaced by hooks that record their text.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTest>

#include "fake_traffic_class_service.h"
#include "filter_registry_fixture.h"
#include "ui/applet_messages.h"
#include "ui/filter_wizard.h"
#include "ui/help.h"
#include "ui/ip_address_control.h"
#include "ui/tagging_warning_dialog.h"
#include "ui/wizard_custom_pages.h"
#include "ui/wizard_picture.h"

namespace priority::ui {
namespace {

using model::FilterEntry;
using model::FilterState;

// Copies the raw object, unused fields included, so a comparison also catches bytes that should
// have stayed zero. It can only equal a filterWith() result if the struct is exactly 60 bytes
// long.
std::vector<std::uint8_t> bytesOf(const TrafficClassFilter& filter) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&filter);
  return {p, p + sizeof filter};
}

// 60 bytes, zero but for the ones given at their offsets.
std::vector<std::uint8_t> filterWith(std::initializer_list<std::pair<std::size_t, std::vector<std::uint8_t>>> set) {
  // Offsets are not checked, so offset plus value count must stay within 60. For example {14, {0,
  // 53}} leaves byte 14 at 0 and sets byte 15 to 53, which is port 53 with the high byte first.
  std::vector<std::uint8_t> bytes(60, 0);
  for (const auto& [offset, values] : set)
    for (std::size_t i = 0; i < values.size(); ++i) bytes[offset + i] = values[i];
  return bytes;
}

// Holds one session that outlives the wizards opened on it, along with the texts the hooks caught.
// The registry, service, reporter and adapters used here come from the base fixture, which is
// built first.
class FilterWizardTest : public test::FilterRegistryFixture {
 protected:
  FilterWizardTest()
      : loop_(winsys::makeVirtualTimeLoop()),
        store_(registry(), service_, reporter_),
        session_{"", adapters_, {}, service_, store_} {
    // Both hooks capture the fixture, so they are cleared in the destructor; otherwise a later
    // test could write into vectors that no longer exist.
    messageSink() = [this](QWidget*, const QString& text) { messages.push_back(text.toStdString()); };
    taggingWarningSink() = [this](QWidget*, const QString& text) { warnings.push_back(text.toStdString()); };
  }
  ~FilterWizardTest() override {
    messageSink() = nullptr;
    taggingWarningSink() = nullptr;
  }

  // May be called again in the same test. The new wizard replaces the old one but works on the
  // same session, so it sees the filters that earlier runs added.
  void open() {
    wizard_ = std::make_unique<FilterWizard>(session_, *loop_);
    wizard_->show();
  }

  // Searches the current page only, because names repeat between pages: "1000" is a radio button
  // on page 108, a line edit on 123 and the summary text on 117. The caller has to be on the right
  // page, since a failed lookup is recorded without ending the test.
  template <typename Widget>
  Widget* control(const char* id) {
    Widget* widget = wizard_->currentPage()->findChild<Widget*>(QString::fromLatin1(id));
    EXPECT_NE(widget, nullptr) << "control " << id << " on page " << wizard_->currentPageNumber();
    return widget;
  }
  void click(const char* radioId) { control<QRadioButton>(radioId)->click(); }
  // Sends key events rather than calling setText(), so input filters and edit signals act as they
  // do for a user. The old text is selected and deleted first, so an empty text leaves the field
  // empty.
  void type(const char* editId, const char* text) {
    QLineEdit* edit = control<QLineEdit>(editId);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, QString::fromLatin1(text));
  }
  // A click on a disabled button does nothing, so the button state is checked first to make the
  // real cause visible. The page may still refuse to move on, which is why tests look at page()
  // afterwards.
  void next() {
    const int before = wizard_->currentPageNumber();
    EXPECT_TRUE(wizard_->nextButton()->isEnabled()) << "Next on page " << before;
    wizard_->nextButton()->click();
  }
  void back() { wizard_->backButton()->click(); }
  int page() const { return wizard_->currentPageNumber(); }
  // "B", "BN", "BF" or "N": the enabled wizard buttons.
  std::string buttons() const {
    std::string b;
    if (wizard_->backButton()->isEnabled()) b += "B";
    // isVisible() also depends on the window being shown, so neither Next nor Finish would be
    // listed without the show() in open().
    if (wizard_->nextButton()->isVisible() && wizard_->nextButton()->isEnabled()) b += "N";
    if (wizard_->finishButton()->isVisible() && wizard_->finishButton()->isEnabled()) b += "F";
    return b;
  }
  void name(const char* text) { type("1033", text); }
  void finish() {
    EXPECT_EQ(buttons(), "BF");
    wizard_->finishButton()->click();
  }
  std::string summary() { return control<QPlainTextEdit>("1000")->toPlainText().toStdString(); }
  // Needs at least one filter in the list, because the index is size minus one.
  const FilterEntry& last() const { return session_.filters.at(session_.filters.size() - 1); }

  // Goes from page 108 through 109 to the first page of the chosen kind: "1000" leads to the node
  // address page 123, "1001" to the IP address page 118 and "1011" to the IPX page 121. It must
  // start on page 108.
  void toCustom(const char* kindRadio) {
    click("1001");
    next();
    EXPECT_EQ(page(), 109);
    click(kindRadio);
    next();
  }

  // Declaration order matters here: the session is given the store, and the wizard is given the
  // session and the loop. Members are destroyed in reverse, so the wizard goes before the things
  // it refers to.
  std::unique_ptr<winsys::EventLoop> loop_;
  model::FilterStore store_;
  model::AppletSession session_;
  std::unique_ptr<FilterWizard> wizard_;
  std::vector<std::string> messages;
  std::vector<std::string> warnings;
};

TEST_F(FilterWizardTest, OpensOnTheFirstPageWithNextOnly) {
  open();
  EXPECT_EQ(wizard_->windowTitle(), "Wizard");
  EXPECT_EQ(page(), 108);
  EXPECT_EQ(buttons(), "N");
  EXPECT_TRUE(control<QRadioButton>("1000")->isChecked());
  // The delay is asked of each button's own style, with the button passed along, so it is the
  // value that applies to these two tooltips.
  for (const char* id : {"1000", "1001"}) {
    QRadioButton* radio = control<QRadioButton>(id);
    EXPECT_EQ(radio->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, radio), 400) << id;
  }
  EXPECT_EQ(control<QRadioButton>("1000")->toolTip(), "Pick from a list of pre-defined applications and well-known ports");
  EXPECT_EQ(control<QRadioButton>("1001")->toolTip(), "Define an advanced priority filter specific to your needs");
  EXPECT_TRUE(wizard_->helpButton()->isEnabled());
  const auto* picture = wizard_->currentPage()->findChild<WizardPictureFrame*>("1054");
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->bitmap().size(), QSize(119, 226));
  EXPECT_EQ(picture->bitmap().format(), QImage::Format_Indexed8);
  EXPECT_EQ(picture->bitmap().colorCount(), 256);
  EXPECT_EQ(picture->size(), QSize(119, 226));
}

TEST_F(FilterWizardTest, TcpIpRouteWithBackAndNextKeepsTheAnswers) {
  open();
  toCustom("1001");
  EXPECT_EQ(page(), 118);
  EXPECT_FALSE(control<IpAddressControl>("1018")->isEnabled());
  click("1000");
  auto* address = control<IpAddressControl>("1018");
  EXPECT_TRUE(address->isEnabled());
  address->setAddress({192, 168, 1, 77});
  emit address->fieldChanged(4);
  control<QComboBox>("1019")->setCurrentIndex(2);  // 255.255.255.0
  EXPECT_EQ(control<QLineEdit>("1051")->text(), "192.168.1.0 through 192.168.1.255");
  control<QComboBox>("1019")->setCurrentIndex(0);
  EXPECT_EQ(control<QLineEdit>("1051")->text(), "192.168.1.77 only");
  control<QComboBox>("1019")->setCurrentIndex(2);
  next();

  ASSERT_EQ(page(), 139);
  // An address was given: no protocol is the starting choice, ports off.
  EXPECT_TRUE(control<QRadioButton>("1048")->isChecked());
  EXPECT_FALSE(control<QRadioButton>("1045")->isEnabled());
  EXPECT_EQ(buttons(), "BN");
  click("1049");
  auto* protocols = control<QComboBox>("1019");
  // The port controls depend on the chosen protocol and stay off until UDP is picked. This list
  // needs activated() emitted as well, as a user's choice would do.
  protocols->setCurrentIndex(4);  // UDP [17]
  emit protocols->activated(4);
  EXPECT_TRUE(control<QRadioButton>("1045")->isEnabled());
  click("1045");
  // "1022" is the destination port and "1021" the source port. The radio button "1045" opens the
  // first one alone.
  EXPECT_TRUE(control<QLineEdit>("1022")->isEnabled());
  EXPECT_FALSE(control<QLineEdit>("1021")->isEnabled());
  type("1022", "53");
  next();

  ASSERT_EQ(page(), 134);
  EXPECT_EQ(buttons(), "B");
  name("Name lookups");
  EXPECT_EQ(buttons(), "BN");
  next();
  ASSERT_EQ(page(), 117);
  EXPECT_EQ(buttons(), "BF");
  EXPECT_FALSE(wizard_->helpButton()->isEnabled());
  EXPECT_EQ(summary(),
            "Name:  Name lookups\nPriority Filter Type:  Destination IP Priority Filter\n"
            "Destination IP Address:  192.168.1.77\nMask:  255.255.255.0\n"
            "Protocol:  17\nSource Port: 0\nDestination Port:  53\n"
            "Tagging Method: IEEE 802.1p and Halvane(R) Zento\nPriority Level:  3\n\n"
            "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the local system. Only "
            "Halvane(R) Zento will be used on these adapters.");

  // Back through every page, the answers still there, and forward again.
  back();
  EXPECT_EQ(page(), 134);
  EXPECT_EQ(control<QLineEdit>("1033")->text(), "Name lookups");
  back();
  EXPECT_EQ(page(), 139);
  EXPECT_EQ(control<QLineEdit>("1022")->text(), "53");
  back();
  EXPECT_EQ(page(), 118);
  back();
  EXPECT_EQ(page(), 109);
  back();
  EXPECT_EQ(page(), 108);
  // Next is pressed five times without typing anything: 108, 109, 118, 139, 134, 117. This only
  // works if each page restores its earlier choices and enables Next from them.
  next();
  next();
  EXPECT_EQ(page(), 118);
  next();
  next();
  next();
  ASSERT_EQ(page(), 117);
  finish();
  EXPECT_TRUE(wizard_->finished());
  ASSERT_EQ(session_.filters.size(), 1u);
  EXPECT_EQ(last().name, "Name lookups");
  EXPECT_EQ(last().state, FilterState::NewEnabled);
  EXPECT_TRUE(last().keyName.empty());
  // The address is stored as typed, ending in 77 and not cut down to the network by the mask at
  // offset 36. Port 53 sits at offset 14 with the high byte first, protocol 17 at offset 18, and
  // the source port at offset 12 stays zero.
  EXPECT_EQ(bytesOf(last().filter),
            filterWith({{0, {5, 2}}, {8, {192, 168, 1, 77}}, {14, {0, 53}}, {18, {17}}, {36, {255, 255, 255, 0}}}));
  EXPECT_EQ(last().settings.settingsWord, 2);
  EXPECT_EQ(last().settings.taggingMethod, 18);
  EXPECT_EQ(last().settings.priorityLevel, 3u);
}

TEST_F(FilterWizardTest, TheSummaryShowsFilterAndSettingsTexts) {
  open();
  toCustom("1011");  // IPX
  ASSERT_EQ(page(), 121);
  // The socket is read as hexadecimal, so "0453" ends up as the bytes 0x04 0x53. They lie at
  // offset 18, where an IP filter has its protocol, so the kind in byte 1 decides how that place
  // is read.
  type("1007", "0453");
  next();
  name("Sockets");
  control<QComboBox>("1016")->setCurrentIndex(6);
  emit control<QComboBox>("1016")->activated(6);
  next();
  EXPECT_EQ(summary(),
            "Name:  Sockets\nPriority Filter Type:  Destination IPX Priority Filter\nIPX Socket:  0453\n"
            "Tagging Method: IEEE 802.1p and Halvane(R) Zento\nPriority Level:  6\n\n"
            "WARNING: IEEE 802.1p tagging is not enabled on at least one of the adapters on the local system. Only "
            "Halvane(R) Zento will be used on these adapters.");
  finish();
  EXPECT_EQ(bytesOf(last().filter), filterWith({{0, {5, 3}}, {18, {0x04, 0x53}}}));
  EXPECT_EQ(last().settings.priorityLevel, 6u);
}

TEST_F(FilterWizardTest, ProtocolWithoutAnAddressIsRequiredAndIcmpHasNoPorts) {
  open();
  toCustom("1001");
  next();  // address skipped
  ASSERT_EQ(page(), 139);
  // With no address, the protocol is all that can define the filter. The choice of no protocol is
  // therefore disabled, and the list starts on TCP.
  EXPECT_FALSE(control<QRadioButton>("1048")->isEnabled());
  EXPECT_TRUE(control<QRadioButton>("1049")->isChecked());
  EXPECT_EQ(control<QComboBox>("1019")->currentText(), "TCP [6]");
  EXPECT_TRUE(control<QComboBox>("1019")->isEnabled());
  auto* protocols = control<QComboBox>("1019");
  protocols->setCurrentIndex(0);  // ICMP
  emit protocols->activated(0);
  // ICMP has no ports, so all four port choices go off and the finished filter holds nothing but
  // its kind and protocol 1.
  for (const char* id : {"1044", "1045", "1046", "1047"}) EXPECT_FALSE(control<QRadioButton>(id)->isEnabled()) << id;
  next();
  name("Pings");
  next();
  finish();
  EXPECT_EQ(bytesOf(last().filter), filterWith({{0, {5, 2}}, {18, {1}}}));
}

TEST_F(FilterWizardTest, AnOtherProtocolOutOfRangeIsRefusedWithTheRangeMessage) {
  open();
  toCustom("1001");
  next();
  ASSERT_EQ(page(), 139);
  click("1050");
  EXPECT_TRUE(control<QLineEdit>("1020")->isEnabled());
  EXPECT_FALSE(control<QComboBox>("1019")->isEnabled());
  // 255 is the first value past the allowed range of 0 to 254, so this checks the upper edge.
  type("1020", "255");
  // Drops whatever typing may have reported, so that the text checked below comes from this press
  // of Next.
  messages.clear();
  next();
  EXPECT_EQ(page(), 139);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Please enter an integer between 0 and 254.");
  // A typed 6 opens the port choices, just as picking TCP from the list does.
  type("1020", "6");
  EXPECT_TRUE(control<QRadioButton>("1044")->isEnabled());
  click("1044");
  // An empty port field shuts Next as soon as it is cleared, and a number opens it again. 1024 is
  // 0x0400, hence the bytes 0x04 0x00 at the source port's offset 12.
  type("1021", "");
  EXPECT_EQ(buttons(), "B");
  type("1021", "1024");
  EXPECT_EQ(buttons(), "BN");
  next();
  EXPECT_EQ(page(), 134);
  name("Other six");
  next();
  finish();
  EXPECT_EQ(bytesOf(last().filter), filterWith({{0, {5, 2}}, {12, {0x04, 0x00}}, {18, {6}}}));
}

TEST_F(FilterWizardTest, AnInvalidAddressFieldKeepsTheWizardOnTheAddressPage) {
  open();
  toCustom("1001");
  ASSERT_EQ(page(), 118);
  click("1000");
  auto* address = control<IpAddressControl>("1018");
  std::vector<std::string> errors;
  // The address control has its own message hook, separate from messageSink(), so its errors are
  // caught here and do not show up in messages.
  address->setMessageSink([&](QWidget*, const QString&, const QString& text) { errors.push_back(text.toStdString()); });
  // setText() puts in a value that is out of range without going through the keyboard. The error
  // is expected once, when Next is pressed, and the page must not change.
  address->field(2)->setText("300");
  emit address->fieldChanged(2);
  EXPECT_EQ(control<QLineEdit>("1051")->text(), "");  // no range for an address that is not one
  next();
  EXPECT_EQ(page(), 118);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "300 is not a valid entry.  Please specify a value between 0 and 255 for this field.");
  // Correcting this one field is enough to move on, although the other three were never filled in.
  address->field(2)->setText("30");
  next();
  EXPECT_EQ(page(), 139);
}

TEST_F(FilterWizardTest, AnEmptyPortIsRefusedWhenTheValuesAreRead) {
  open();
  toCustom("1001");
  next();
  ASSERT_EQ(page(), 139);
  click("1045");
  type("1022", "");
  EXPECT_EQ(buttons(), "B");
  // Clearing the port already disabled Next, and a click would then do nothing. Enabling it by
  // hand gets to the second check, made when the page reads its values.
  wizard_->setWizardButtons(FilterWizard::Back | FilterWizard::Next);  // as activation would leave them
  next();
  EXPECT_EQ(page(), 139);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Please enter an integer.");
}

TEST_F(FilterWizardTest, EscapeInTheAddressControlCancelsTheWizard) {
  open();
  toCustom("1001");
  click("1000");
  auto* address = control<IpAddressControl>("1018");
  address->field(1)->setFocus();
  // The key goes to an inner field of the address control, not to the wizard window, so the
  // control has to pass Escape on for the wizard to close.
  QTest::keyClick(address->field(1), Qt::Key_Escape);
  EXPECT_FALSE(wizard_->isVisible());
  EXPECT_FALSE(wizard_->finished());
  EXPECT_EQ(session_.filters.size(), 0u);
}

TEST_F(FilterWizardTest, NodeRouteWithoutAnAddressNeedsAnEthertype) {
  open();
  toCustom("1000");
  ASSERT_EQ(page(), 123);
  EXPECT_EQ(buttons(), "BN");
  EXPECT_FALSE(control<QLineEdit>("1000")->isEnabled());
  next();
  ASSERT_EQ(page(), 112);
  EXPECT_FALSE(control<QRadioButton>("1000")->isEnabled());
  EXPECT_TRUE(control<QRadioButton>("1011")->isChecked());
  EXPECT_EQ(buttons(), "B");
  // Without a node address the Ethertype is required, and it has to be complete: two digits keep
  // Next off and four switch it on.
  type("1006", "08");
  EXPECT_EQ(buttons(), "B");
  type("1006", "0800");
  EXPECT_EQ(buttons(), "BN");
  next();
  name("IP frames");
  next();
  finish();
  // The Ethertype 0800 is stored high byte first at offset 16. A node filter carries six 0xFF
  // bytes at offset 32 even when no address was given.
  EXPECT_EQ(bytesOf(last().filter),
            filterWith({{0, {5, 1}}, {16, {0x08, 0x00}}, {32, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}));
}

TEST_F(FilterWizardTest, ANodeAddressTypedAndThenDroppedDoesNotReachTheFilter) {
  open();
  toCustom("1000");
  click("1011");
  EXPECT_EQ(buttons(), "B");
  // Six digits are only half of a node address, so Next stays off until all twelve are there.
  type("1000", "00a0c9");
  EXPECT_EQ(buttons(), "B");
  type("1000", "00a0c9123456");
  EXPECT_EQ(buttons(), "BN");
  next();
  ASSERT_EQ(page(), 112);
  EXPECT_TRUE(control<QRadioButton>("1000")->isEnabled());
  EXPECT_EQ(buttons(), "BN");
  back();
  ASSERT_EQ(page(), 123);
  EXPECT_EQ(control<QLineEdit>("1000")->text(), "00a0c9123456");
  click("1001");
  EXPECT_FALSE(control<QLineEdit>("1000")->isEnabled());
  // The typed address stays visible in the disabled field, so the filter has to be built from the
  // radio choice and not from the field's text. The expected bytes below contain no trace of
  // 00a0c9123456.
  EXPECT_EQ(control<QLineEdit>("1000")->text(), "00a0c9123456");
  next();
  click("1001");  // from the list
  control<QListWidget>("1004")->setCurrentRow(8);  // Appletalk
  EXPECT_EQ(buttons(), "BN");
  next();
  name("Appletalk");
  next();
  finish();
  EXPECT_EQ(bytesOf(last().filter),
            filterWith({{0, {5, 1}}, {16, {0x80, 0x9B}}, {32, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}));
}

TEST_F(FilterWizardTest, HexFieldsRefuseOtherLetters) {
  open();
  toCustom("1000");
  click("1011");
  // The letters g and Z and the colon are dropped one by one while the rest is kept, so seven key
  // presses leave four characters in their original case.
  type("1000", "0g1Z:fF");
  EXPECT_EQ(control<QLineEdit>("1000")->text(), "01fF");
}

TEST_F(FilterWizardTest, GoingBackFromTheSummaryAndChangingTheKindLeavesNothingOfTheOldOne) {
  open();
  toCustom("1011");
  // All three IPX fields are filled with F digits, so any byte carried over into the later IP
  // filter would stand out against the zeros expected there.
  type("1000", "FFFFFFFF");
  type("1006", "FFFFFFFFFFFF");
  type("1007", "FFFF");
  next();
  name("Everything");
  next();
  ASSERT_EQ(page(), 117);
  // Three steps back lead from the summary over the name page 134 and the IPX page 121 to the kind
  // page 109.
  back();
  back();
  back();
  ASSERT_EQ(page(), 109);
  click("1001");
  next();
  next();
  next();  // TCP [6], no ports
  ASSERT_EQ(page(), 134);
  // No name is typed on the second route; Next is enabled because "Everything" survived the change
  // of kind.
  next();
  finish();
  EXPECT_EQ(bytesOf(last().filter), filterWith({{0, {5, 2}}, {18, {6}}}));
}

TEST_F(FilterWizardTest, AnIpxHostNumberMustBeWhole) {
  open();
  toCustom("1011");
  type("1006", "0011223344");
  // Ten of twelve host digits do not enable Next. Typing a network number does, so the incomplete
  // host number is then caught by the press of Next itself.
  EXPECT_EQ(buttons(), "B");
  type("1000", "1");
  EXPECT_EQ(buttons(), "BN");
  next();
  EXPECT_EQ(page(), 121);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "The Destination Host Number must be exactly 12 hexadecimal digits.");
}

TEST_F(FilterWizardTest, ANameInUseWhateverItsCaseIsRefused) {
  // The existing filter is disabled, which shows that a name counts as used whatever state its
  // filter is in.
  FilterEntry existing;
  existing.name = "Voice";
  existing.state = FilterState::Disabled;
  session_.filters.append(existing);
  open();
  toCustom("1011");
  type("1007", "1");
  next();
  name("VOICE");
  next();
  EXPECT_EQ(page(), 134);
  // Comparing the whole vector also proves that the refusal was reported only once.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "This Priority filter name, \"VOICE\" is already used.  Enter a unique name here."}));
  // A name made of spaces counts as empty, so Next stays off.
  name("   ");
  EXPECT_EQ(buttons(), "B");
  name("Voice 2");
  next();
  EXPECT_EQ(page(), 117);
}

TEST_F(FilterWizardTest, QueueOnlySetsTheLevelToSevenAndTheSummaryHasNoLevelLine) {
  open();
  toCustom("1011");
  // The network number is typed in hexadecimal but summarised in decimal: 0x102 is 1 * 256 + 2 =
  // 258.
  type("1000", "102");
  next();
  name("Queue");
  auto* method = control<QComboBox>("1014");
  method->setCurrentIndex(1);
  emit method->activated(1);
  // Choosing queue only moves the level to 7 and locks it. The summary leaves the level out, but
  // the stored settings still hold 7.
  EXPECT_FALSE(control<QComboBox>("1016")->isEnabled());
  EXPECT_EQ(control<QComboBox>("1016")->currentIndex(), 7);
  next();
  EXPECT_EQ(summary(),
            "Name:  Queue\nPriority Filter Type:  Destination IPX Priority Filter\nIPX Network Number:  258\n"
            "Tagging Method: Halvane(R) Zento\n");
  finish();
  EXPECT_EQ(last().settings.taggingMethod, 20);
  EXPECT_EQ(last().settings.priorityLevel, 7u);
}

TEST_F(FilterWizardTest, WithoutATaggingAdapterTheNamePageStartsQueueOnlyAndWarnsFor8021p) {
  // The adapters have to be replaced before open(), since the starting method depends on them. The
  // last value of 0 makes this the only adapter and one that cannot tag.
  session_.adapters = {{"Plain NIC", "eth0", 0}};
  session_.targetAddress = "10.0.0.5";
  open();
  toCustom("1011");
  type("1007", "1");
  next();
  ASSERT_EQ(page(), 134);
  EXPECT_EQ(control<QComboBox>("1014")->currentIndex(), 1);
  EXPECT_TRUE(control<QComboBox>("1016")->isEnabled());
  EXPECT_EQ(control<QComboBox>("1016")->currentIndex(), 3);
  name("Remote");
  EXPECT_EQ(buttons(), "BN");
  auto* method = control<QComboBox>("1014");
  method->setCurrentIndex(0);
  emit method->activated(0);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].ends_with("You must launch Dravix locally at 10.0.0.5."));
  // Next was enabled a moment ago with the same name, so it is the refused method that closes it.
  EXPECT_EQ(buttons(), "B");
  name("Remote two");  // typing does not open the way past the refused method
  EXPECT_EQ(buttons(), "B");
}

TEST_F(FilterWizardTest, ADuplicateIsRefusedAtFinishAndNothingIsAdded) {
  open();
  toCustom("1011");
  type("1007", "0453");
  next();
  name("First");
  next();
  finish();
  ASSERT_EQ(session_.filters.size(), 1u);

  // The second run shares the session and so meets the filter from the first. "453" and "0453" are
  // the same socket number, so the two filters match although their names differ.
  open();
  toCustom("1011");
  type("1007", "453");
  next();
  name("Second");
  next();
  finish();
  // Refusing the duplicate still closes the wizard as finished, so finished() alone does not mean
  // that a filter was added.
  EXPECT_TRUE(wizard_->finished());
  EXPECT_EQ(session_.filters.size(), 1u);
  EXPECT_EQ(messages, (std::vector<std::string>{"Error:  This priority filter has already been defined (First)."}));
}

TEST_F(FilterWizardTest, CancelLeavesTheListAsItWas) {
  open();
  toCustom("1011");
  type("1007", "1");
  next();
  name("Never");
  next();
  // Cancel comes on the last page, where the filter is complete, to show that nothing enters the
  // list before Finish.
  wizard_->cancelButton()->click();
  EXPECT_FALSE(wizard_->finished());
  EXPECT_EQ(session_.filters.size(), 0u);
}

TEST_F(FilterWizardTest, EachPageOpensItsHelpTopic) {
  std::vector<std::string> urls;
  setHelpFile("/h.html");
  helpOpener() = [&](const QUrl& url) { urls.push_back(url.fragment().toStdString()); };
  open();
  wizard_->helpButton()->click();  // 108
  toCustom("1001");
  wizard_->helpButton()->click();  // 118
  next();
  wizard_->helpButton()->click();  // 139
  back();
  back();
  wizard_->helpButton()->click();  // 109
  // The hook refers to the local vector, so it is cleared before the test returns.
  helpOpener() = nullptr;
  EXPECT_EQ(urls, (std::vector<std::string>{"context-10003", "context-10006", "context-10010", "context-10001"}));
}

// Adds two pre-defined filters to the registry before a wizard is opened: one at level 5 with the
// default settings and one at level 4 that asks for 802.1p.
class PreDefinedWizardTest : public FilterWizardTest {
 protected:
  PreDefinedWizardTest() {
    ClassSettings tagging = settings(4);
    tagging.taggingMethod = CLASS_TAGGING_8021P_AND_QUEUE;
    writeFilterKey(model::preDefinedKeyPath(), "Web", "Web traffic", ipFilter(80), settings(5));
    writeFilterKey(model::preDefinedKeyPath(), "Voice", "Voice (802.1p)", ipFilter(81), tagging);
  }
};

TEST_F(PreDefinedWizardTest, APreDefinedFilterIsAddedAsItStands) {
  open();
  next();
  ASSERT_EQ(page(), 122);
  auto* list = control<QListWidget>("1017");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(buttons(), "B");
  EXPECT_FALSE(control<QPushButton>("1015")->isEnabled());
  // Finds the entry by its text, so the test does not depend on the order of the list.
  const auto web = list->findItems("Web traffic", Qt::MatchExactly);
  ASSERT_EQ(web.size(), 1);
  list->setCurrentItem(web[0]);
  EXPECT_EQ(buttons(), "BN");
  EXPECT_TRUE(control<QPushButton>("1015")->isEnabled());
  next();
  ASSERT_EQ(page(), 117);
  // The first 19 characters are the seven of "Name:  ", the eleven of "Web traffic" and the line
  // break.
  EXPECT_EQ(summary().substr(0, 19), "Name:  Web traffic\n");
  back();
  EXPECT_EQ(page(), 122);
  next();
  finish();
  ASSERT_EQ(session_.filters.size(), 1u);
  EXPECT_EQ(last().name, "Web traffic");
  EXPECT_EQ(last().state, FilterState::NewEnabled);
  EXPECT_TRUE(last().keyName.empty());  // the pre-defined subkey's name is not kept
  EXPECT_EQ(bytesOf(last().filter), bytesOf(ipFilter(80)));
  EXPECT_EQ(last().settings.priorityLevel, 5u);
}

TEST_F(PreDefinedWizardTest, An8021pFilterWithoutTaggingAdaptersWarnsUntilPropertiesMakesItQueueOnly) {
  session_.adapters = {{"Plain NIC", "eth0", 0}};
  open();
  next();
  auto* list = control<QListWidget>("1017");
  list->setCurrentItem(list->findItems("Voice (802.1p)", Qt::MatchExactly)[0]);
  // Merely selecting the filter gives the warning, and Next stays shut until its method is
  // changed.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].ends_with("Select priority type as Zento by clicking the Properties button"));
  EXPECT_EQ(buttons(), "B");
  FilterPropertiesDialog::Input seen;
  // Stands in for the modal dialog, which would otherwise wait for a user. It keeps the input it
  // was given and answers with a switch to queue only at level 7.
  wizard_->propertiesRunner() = [&](const FilterPropertiesDialog::Input& input) {
    seen = input;
    model::PropertiesChange change;
    change.method = CLASS_TAGGING_QUEUE_ONLY;
    change.level = 7;
    return change;
  };
  control<QPushButton>("1015")->click();
  EXPECT_EQ(seen.method, CLASS_TAGGING_8021P_AND_QUEUE);
  EXPECT_EQ(seen.level, 4u);
  EXPECT_EQ(buttons(), "BN");
  next();
  finish();
  EXPECT_EQ(last().name, "Voice (802.1p)");
  EXPECT_EQ(last().settings.taggingMethod, CLASS_TAGGING_QUEUE_ONLY);
  EXPECT_EQ(last().settings.priorityLevel, 7u);
}

}  // namespace
}  // namespace priority::ui
