// Renders each of the applet's windows on the display (run it under Xvfb)
// into DIR/applet-<name>.png for the documentation:
//   xvfb-run -a build/bin/applet_screenshots docs/images
#include <QApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <filesystem>

#include "fake_traffic_class_service.h"
#include "resources/string_table.h"
#include "temp_dir.h"
#include "ui/connecting_window.h"
#include "ui/local_or_remote_dialog.h"
#include "ui/property_sheet.h"
#include "ui/statistics_page.h"
#include "ui/tagging_warning_dialog.h"
#include "winsys/machine.h"

namespace {

void save(QWidget& window, const std::filesystem::path& dir, const char* name) {
  window.show();
  for (int i = 0; i < 10; ++i) QApplication::processEvents();
  const auto file = dir / (std::string("applet-") + name + ".png");
  if (!window.grab().save(QString::fromStdString(file.string()))) std::fprintf(stderr, "cannot write %s\n", file.c_str());
  window.hide();
}

QString text(int id) { return QString::fromLatin1(priority::resources::appletString(id)); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: applet_screenshots DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);

  priority::ui::LocalOrRemoteDialog choice;
  save(choice, dir, "141-local-or-remote");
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
  priority::model::AppletSession session{"", {{"Test Ethernet adapter", "lan0", 1}}, {}, service, store};
  const char* names[] = {"Name lookups", "Voice over IP", "Backup server"};
  const std::uint32_t counts[] = {1532, 48210, 77};
  for (int i = 0; i < 3; ++i) {
    priority::model::FilterEntry entry;
    entry.name = names[i];
    entry.state = priority::model::FilterState::Enabled;
    entry.filter.kind = FILTER_KIND_IP;
    entry.filter.tag = static_cast<std::uint8_t>(i + 1);
    session.filters.append(entry);
    service.classes.push_back({names[i], entry.filter, entry.settings});
    service.packetCounts[{"lan0", names[i]}] = counts[i];
  }
  auto loop = winsys::makeVirtualTimeLoop();
  priority::ui::PropertySheet sheet(session, *loop);
  sheet.show();
  sheet.tabs()->setCurrentIndex(1);
  save(sheet, dir, "sheet-statistics");
  return 0;
}
