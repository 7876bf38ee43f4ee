// The script commands for INI files.
#include "engine/command_table.h"

namespace tarvex {

// No handler is bound yet: the keywords still report that they are not
// available.
CommandFamily iniCommandFamily() { return {}; }

}  // namespace tarvex
