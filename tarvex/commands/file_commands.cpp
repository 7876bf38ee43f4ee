// The script commands for files, folders, links, version information and the folder browser.
#include "engine/command_table.h"

namespace tarvex {

// No handler is bound yet: the keywords still report that they are not
// available.
CommandFamily fileCommandFamily() { return {}; }

}  // namespace tarvex
