// The script commands for report files and strings.
#include "engine/command_table.h"

namespace tarvex {

// No handler is bound yet: the keywords still report that they are not
// available.
CommandFamily textCommandFamily() { return {}; }

}  // namespace tarvex
