// Icon 129, the applet's icon.
#pragma once

#include <QIcon>

namespace priority::ui {
QIcon appletIcon();
}
