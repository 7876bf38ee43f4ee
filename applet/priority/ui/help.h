// The applet's help: an HTML file of our own beside the module
// (priority.html), opened in the user's browser at the topic of a context
// number ("#context-1000").
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace priority::ui {

// The help contexts the applet opens.
inline constexpr int kHelpFiltersPage = 1000;
inline constexpr int kHelpStatisticsPage = 2000;
inline constexpr int kHelpEnableTagging = 10009;

QUrl helpUrl(const QString& helpFile, int context);

// Opens a URL in the user's browser (xdg-open); tests replace it.
using HelpOpener = std::function<void(const QUrl&)>;
HelpOpener& helpOpener();
// The help file beside the given module file, with the module's base name.
QString helpFileBeside(const QString& modulePath);
void openHelp(int context);
void setHelpFile(const QString& helpFile);

}  // namespace priority::ui
