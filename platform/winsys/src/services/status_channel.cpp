// The service's side of the status channel. The manager starts a service
// process with one end of a socketpair open and its number in
// WINSYS_SERVICE_CHANNEL; connect takes it (close-on-exec from then on) and
// clears the variables, so programs the service starts are not services.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "services/protocol.h"
#include "services/wire.h"
#include "winsys/com.h"

namespace winsys {

namespace {

class ChannelImpl final : public ServiceStatusChannel {
 public:
  ChannelImpl(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

  const std::string& serviceName() const override { return name_; }

  Win32Error report(std::uint32_t currentState, std::uint32_t win32ExitCode,
                    std::uint32_t controlsAccepted) override {
    if (currentState < SERVICE_STOPPED || currentState > SERVICE_PAUSED) return ERROR_INVALID_DATA;
    services::WireWriter message;
    message.u32(static_cast<std::uint32_t>(services::ChannelOp::Report))
        .u32(currentState)
        .u32(win32ExitCode)
        .u32(controlsAccepted);
    return services::sendMessage(fd_.get(), message.bytes()) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  }

  int controlDescriptor() const override { return fd_.get(); }

  std::optional<std::uint32_t> nextControl() override {
    pollfd ready{fd_.get(), POLLIN, 0};
    if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN)) return std::nullopt;
    auto bytes = services::receiveMessage(fd_.get());
    if (!bytes) return std::nullopt;
    services::WireReader reader(*bytes);
    if (reader.u32() != static_cast<std::uint32_t>(services::ChannelOp::Control)) return std::nullopt;
    const std::uint32_t control = reader.u32();
    if (!reader.ok()) return std::nullopt;
    return control;
  }

 private:
  com::UniqueFd fd_;
  std::string name_;
};

}  // namespace

std::unique_ptr<ServiceStatusChannel> ServiceStatusChannel::connect() {
  const char* fdText = std::getenv(services::kChannelFdVariable);
  const char* nameText = std::getenv(services::kServiceNameVariable);
  if (!fdText || !nameText) return nullptr;
  char* end = nullptr;
  const long fd = std::strtol(fdText, &end, 10);
  std::string name = nameText;
  ::unsetenv(services::kChannelFdVariable);
  ::unsetenv(services::kServiceNameVariable);
  if (end == fdText || *end != '\0' || fd < 3 || fd > 65535) return nullptr;
  // Only a socket counts: a number inherited from elsewhere is not a channel.
  struct stat info {};
  if (::fstat(static_cast<int>(fd), &info) != 0 || !S_ISSOCK(info.st_mode)) return nullptr;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
    return nullptr;
  ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
  return std::make_unique<ChannelImpl>(static_cast<int>(fd), std::move(name));
}

}  // namespace winsys
