// The script commands for registry keys and values, and run-once entries.
#include "engine/command_table.h"

namespace tarvex {

// No handler is bound yet: the keywords still report that they are not
// available.
CommandFamily registryCommandFamily() { return {}; }

}  // namespace tarvex
