// Renders each of the applet's windows on the display (run it under Xvfb)
// into DIR/applet-<name>.png for the documentation:
//   xvfb-run -a build/bin/applet_screenshots docs/images
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "fake_traffic_class_service.h"
#include "resources/string_table.h"
#include "temp_dir.h"
#include "model/filter_summary.h"
#include "ui/connecting_window.h"
#include "ui/filter_properties_dialog.h"
#include "ui/filter_wizard.h"
#include "ui/filters_page.h"
#include "ui/filter_list_view.h"
#include "ui/ip_address_control.h"
#include "ui/local_or_remote_dialog.h"
#include "ui/property_sheet.h"
#include "ui/statistics_page.h"
#include "ui/tagging_warning_dialog.h"
#include "winsys/machine.h"

namespace {

// Shows the window, lets it paint, grabs it and hides it again, so a caller can pass the same
// window several times with changed state in between. A picture that cannot be written is reported
// on stderr, but the run goes on and the exit code stays the same.
void save(QWidget& window, const std::filesystem::path& dir, const char* name) {
  window.show();
  // show() only queues the layout and paint work, and handling one event can post more, so several
  // passes run before the grab.
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  const auto file = dir / (std::string("applet-") + name + ".png");
  if (!window.grab().save(QString::fromStdString(file.string()))) std::fprintf(stderr, "cannot write %s\n", file.c_str());
  window.hide();
}

// A pre-defined filter as the setup writes it.
void writePreDefined(winsys::Registry& registry, const char* subkey, const char* name, std::uint8_t protocol,
                     std::uint16_t port, std::uint8_t method) {
  winsys::HKEY key = 0;
  // The parent path comes from the applet's string table, so this writer follows the table if
  // string 10007 changes.
  registry.createKey(winsys::HKEY_LOCAL_MACHINE,
                     std::string(priority::resources::appletString(10007)) + "\\" + subkey, 0, winsys::KEY_ALL_ACCESS,
                     &key);
  // The braces clear the struct before a few fields are set, because its bytes go into the
  // registry as a whole.
  TrafficClassFilter filter{};
  filter.tag = 5;
  filter.kind = FILTER_KIND_IP;
  filter.u.ip.primary.protocol = protocol;
  // Swaps the two bytes, so that on a little-endian host the port lies in memory in network order:
  // 80 is 0x0050 and becomes 0x5000. The cast cuts off what the left shift pushes above 16 bits:
  // 0x1234 gives 0x123412, stored as 0x3412.
  filter.u.ip.primary.destPort = static_cast<std::uint16_t>((port >> 8) | (port << 8));
  ClassSettings settings{};
  settings.settingsWord = 2;
  settings.taggingMethod = method;
  // With the calls in main, the web filter is stored with level 5, and the DNS and mail filters,
  // which only queue, with level 7.
  settings.priorityLevel = method == CLASS_TAGGING_QUEUE_ONLY ? 7 : 5;
  // The registry values are the raw memory images of both structs, so a reader must use the same
  // struct layout.
  const auto* f = reinterpret_cast<const std::uint8_t*>(&filter);
  const auto* a = reinterpret_cast<const std::uint8_t*>(&settings);
  registry.setValue(key, "Filter", winsys::REG_BINARY, {f, sizeof filter});
  registry.setValue(key, "Action", winsys::REG_BINARY, {a, sizeof settings});
  registry.setValue(key, "Name", winsys::REG_SZ, winsys::regString(name));
  registry.closeKey(key);
}

// Latin-1 turns each byte into one character, so a byte above 0x7F in the table is not taken for
// part of a UTF-8 sequence.
QString text(int id) { return QString::fromLatin1(priority::resources::appletString(id)); }

}  // namespace

int main(int argc, char** argv) {
  // Must exist before the first widget. It also removes the Qt options it knows from argc and
  // argv, so the check below counts what is left.
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: applet_screenshots DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // Creates missing parents and accepts a folder that already exists; a failure throws and ends
  // the program.
  std::filesystem::create_directories(dir);

  priority::ui::LocalOrRemoteDialog choice;
  save(choice, dir, "141-local-or-remote");
  // Controls are found by their number as object name. Choosing this one enables the address
  // control, which the second picture shows.
  choice.findChild<QRadioButton*>("1001")->setChecked(true);
  choice.addressControl()->setAddress({10, 0, 0, 5});
  save(choice, dir, "141-remote-address");

  priority::ui::ConnectingWindow connecting;
  save(connecting, dir, "147-connecting");

  priority::ui::TaggingWarningDialog warning(text(10009));
  save(warning, dir, "145-tagging-warning");

  QMessageBox couldNot(QMessageBox::Warning, text(57344), QString::fromStdString(priority::resources::couldNotConnectText("10.0.0.5")),
                       QMessageBox::Ok);
  save(couldNot, dir, "167-could-not-connect");

  // Declared before the machine that lives in it, so the folder is destroyed after the machine.
  halvane::test::TempDir temp("shots");
  winsys::InitOptions options;
  std::string error;
  auto machine = winsys::Machine::create(temp.path() / "m", options, &error);
  if (!machine) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  priority::test::FakeTrafficClassService service;
  priority::test::RecordingReporter reporter;
  priority::model::FilterStore store(machine->registry(), service, reporter);
  priority::model::AppletSession session{
      "", {{"Test Ethernet adapter", "lan0", 1}, {"Second adapter", "lan1", 0}}, {}, service, store};
  // Parallel arrays: index i gives the name, count and state of one filter, so a new filter needs
  // an entry in each and a higher loop limit.
  const char* names[] = {"Name lookups", "Voice over IP", "Backup server"};
  const std::uint32_t counts[] = {1532, 48210, 77};
  const priority::model::FilterState states[] = {priority::model::FilterState::Enabled,
                                                 priority::model::FilterState::Enabled,
                                                 priority::model::FilterState::Disabled};
  for (int i = 0; i < 3; ++i) {
    priority::model::FilterEntry entry;
    entry.name = names[i];
    entry.state = states[i];
    entry.filter.kind = FILTER_KIND_IP;
    entry.filter.tag = 5;
    entry.filter.u.ip.primary.protocol = static_cast<std::uint8_t>(i == 0 ? 17 : 6);
    // Shifting alone is enough to swap the bytes here because 53, 54 and 55 fit in one byte: 53
    // becomes 0x3500. A port above 255 would need the full swap used in writePreDefined.
    entry.filter.u.ip.primary.destPort = static_cast<std::uint16_t>((53 + i) << 8);
    entry.settings.taggingMethod = CLASS_TAGGING_8021P_AND_QUEUE;
    entry.settings.priorityLevel = 5;
    session.filters.append(entry);
    // The fake service gets the same filters as the session, the disabled one included, so that
    // both sides know the same names.
    service.classes.push_back({names[i], entry.filter, entry.settings});
    // Counts are filed by adapter and class name. "lan0" is the first adapter of the session, so
    // the second one has no counts.
    service.packetCounts[{"lan0", names[i]}] = counts[i];
  }
  writePreDefined(machine->registry(), "web", "World Wide Web (HTTP)", 6, 80, CLASS_TAGGING_8021P_AND_QUEUE);
  writePreDefined(machine->registry(), "dns", "Name lookups (DNS)", 17, 53, CLASS_TAGGING_QUEUE_ONLY);
  writePreDefined(machine->registry(), "mail", "Mail delivery (SMTP)", 6, 25, CLASS_TAGGING_QUEUE_ONLY);
  auto loop = winsys::makeVirtualTimeLoop();
  {
    // The block ends the sheet's life before the wizard is built on the same session and loop.
    priority::ui::PropertySheet sheet(session, *loop);
    sheet.resize(480, 460);
    sheet.show();
    QTreeWidget* list = sheet.filtersPage()->filterList();
    list->setCurrentItem(list->topLevelItem(1));
    save(sheet, dir, "104-filters-page");
    // save() left the sheet hidden. It is shown again before the tab changes, because the
    // statistics page refreshes only while it is on view.
    sheet.show();
    sheet.tabs()->setCurrentIndex(1);
    save(sheet, dir, "sheet-statistics");
  }

  {
    priority::ui::FilterPropertiesDialog::Input input;
    const priority::model::FilterEntry& voice = session.filters.at(1);
    input.level = voice.settings.priorityLevel;
    input.method = voice.settings.taggingMethod;
    // Dropping the carriage returns leaves a plain line feed where the summary has a CR LF pair.
    input.summary = QString::fromStdString(priority::model::buildFilterSummary(voice.name, voice.filter)).remove('\r');
    input.taggingAdapters = 1;
    priority::ui::FilterPropertiesDialog properties(input);
    save(properties, dir, "135-filter-properties");
  }

  // The wizard, walked as a user walks it: the custom TCP/IP route, then
  // the node, IPX and pre-defined pages.
  priority::ui::FilterWizard wizard(session, *loop);
  wizard.resize(600, 380);
  // Goes to the page and saves it. For a page prepared beforehand this is a second showPage, which
  // must keep what was entered.
  auto shot = [&](int page, const char* name) {
    wizard.showPage(page);
    save(wizard, dir, name);
  };
  shot(108, "wizard-108-pre-defined-or-custom");
  wizard.answers().source = priority::model::FilterSource::Custom;
  shot(109, "wizard-109-kind");
  // The page must be current before its controls can be reached through currentPage(), so it is
  // opened, filled in and then photographed.
  wizard.showPage(118);
  wizard.currentPage()->findChild<QRadioButton*>("1000")->click();
  auto* address = wizard.currentPage()->findChild<priority::ui::IpAddressControl*>("1018");
  address->setAddress({192, 168, 1, 77});
  // Raised by hand, so that whatever listens for edits also reacts to an address set from code.
  emit address->fieldChanged(4);
  wizard.currentPage()->findChild<QComboBox*>("1019")->setCurrentIndex(2);
  shot(118, "wizard-118-destination-address");
  shot(139, "wizard-139-protocol-and-port");
  wizard.answers().destAddress.choice = priority::model::DestAddressAnswers::Skip;
  shot(123, "wizard-123-node-address");
  shot(112, "wizard-112-ethertype");
  shot(121, "wizard-121-ipx");
  wizard.answers().kind = priority::model::CustomKind::TcpIp;
  wizard.showPage(134);
  wizard.currentPage()->findChild<QLineEdit*>("1033")->setText("Secure web");
  shot(134, "wizard-134-name-method-level");
  // The summary page is opened directly, so what the earlier pages would have collected is filled
  // in here. The port is a plain 443, not byte-swapped as in the filters above.
  wizard.result().name = "Secure web";
  wizard.answers().protocolPort.protocolChoice = priority::model::ProtocolPortAnswers::FromList;
  wizard.answers().protocolPort.protocol = 6;
  wizard.answers().protocolPort.destPortChoice = priority::model::ProtocolPortAnswers::SpecifyPort;
  wizard.answers().protocolPort.destPort = 443;
  shot(117, "wizard-117-summary");
  wizard.answers().source = priority::model::FilterSource::PreDefined;
  wizard.showPage(122);
  auto* predefined = wizard.currentPage()->findChild<QListWidget*>("1017");
  predefined->setCurrentRow(0);
  shot(122, "wizard-122-pre-defined-list");
  return 0;
}
