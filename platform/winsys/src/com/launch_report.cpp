/*
 * Lets a launched server tell its launcher why it refuses to serve, by writing the HRESULT to the
 * descriptor named in the environment; without a usable number there it does nothing.
 */
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "winsys/com_launch_report.h"

namespace winsys::com {

void reportActivationRefusal(HRESULT hr) {
  const char* text = std::getenv(kActivationReportVariable);
  if (!text) return;
  int fd = -1;
  const auto [end, ec] = std::from_chars(text, text + std::strlen(text), fd);
  if (ec != std::errc() || *end != '\0' || fd < 0) return;
  std::uint8_t bytes[4];
  const auto bits = static_cast<std::uint32_t>(hr);
  // Least significant byte first, as activateLocalServer reassembles it.
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  // One write of four bytes to a pipe is atomic.
  (void)!::write(fd, bytes, sizeof bytes);
}

}  // namespace winsys::com
