/*
 * Builds a local file URL with a topic fragment and passes it to a replaceable opener. openHelp
 * reads the path that setHelpFile stored, so the path has to be set first.
 */
#include "ui/help.h"

#include <QFileInfo>
#include <QProcess>

namespace priority::ui {
namespace {
QString& currentHelpFile() {
  static QString file;
  return file;
}
}  // namespace

QUrl helpUrl(const QString& helpFile, int context) {
  QUrl url = QUrl::fromLocalFile(helpFile);
  url.setFragment(QStringLiteral("context-%1").arg(context));
  return url;
}

HelpOpener& helpOpener() {
  static HelpOpener opener = [](const QUrl& url) {
    QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString()});
  };
  return opener;
}

QString helpFileBeside(const QString& modulePath) {
  const QFileInfo module(modulePath);
  return module.absolutePath() + QStringLiteral("/") + module.completeBaseName() + QStringLiteral(".html");
}

void setHelpFile(const QString& helpFile) { currentHelpFile() = helpFile; }

void openHelp(int context) {
  if (helpOpener()) helpOpener()(helpUrl(currentHelpFile(), context));
}

}  // namespace priority::ui
