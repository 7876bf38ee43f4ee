// How a server started by activation tells the activating client that it
// will not serve it (its launch permission refuses the user who started
// it): before it exits it writes the HRESULT to the descriptor that the
// environment variable names, the write end of the activation's lifeline
// pipe, and the client returns that HRESULT instead of a failed start.
#pragma once

#include "winsys/com.h"

namespace winsys::com {

inline constexpr const char* kActivationReportVariable = "WINSYS_COM_REPORT_FD";

// Reports `hr` to the client that started this server; does nothing for a
// server that activation did not start.
void reportActivationRefusal(HRESULT hr);

}  // namespace winsys::com
