// Arbitrary bytes as a self-relative security descriptor. A descriptor that
// reads must write back, read again to the same descriptor, and stand an
// access check; one that does not read must say where.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "winsys/security_descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  winsys::SecurityDescriptor descriptor;
  winsys::SecurityFormatError error;
  if (!winsys::readSelfRelative(bytes, &descriptor, &error)) {
    if (error.what.empty() || (size > 0 && error.offset > size)) std::abort();
    return 0;
  }
  const auto written = winsys::makeSelfRelative(descriptor);
  winsys::SecurityDescriptor again;
  if (!winsys::readSelfRelative(written, &again, &error) || !(again == descriptor)) std::abort();
  if (winsys::makeSelfRelative(again) != written) std::abort();
  std::vector<winsys::Sid> sids;
  if (descriptor.owner) sids.push_back(*descriptor.owner);
  sids.push_back(winsys::Sid{1, 1, {0}});
  (void)winsys::accessCheck(descriptor, sids, 1);
  return 0;
}
