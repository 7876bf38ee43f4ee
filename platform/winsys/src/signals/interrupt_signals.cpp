// SIGINT, SIGTERM and SIGHUP read from a signalfd on a watcher thread, so
// that the program reacts to them between its own steps, never inside a
// signal handler.
#include "winsys/interrupt_signals.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace winsys {
namespace {

constexpr int kClosingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void closeIfOpen(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void markReadable(int eventFd) {
  const std::uint64_t one = 1;
  while (::write(eventFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace

struct InterruptSignals::State {
  sigset_t signals{};
  sigset_t previousMask{};
  int signalFd = -1;
  int stopFd = -1;     // written by the destructor: the watcher ends
  int closingFd = -1;  // written once, at the first signal; never read here
  std::thread watcher;

  std::mutex callbackMutex;  // held while the callback runs or changes
  std::function<void(int)> callback;
  std::atomic<int> first{0};

  ~State() {
    closeIfOpen(signalFd);
    closeIfOpen(stopFd);
    closeIfOpen(closingFd);
  }

  void take(int signalNumber) {
    int none = 0;
    if (!first.compare_exchange_strong(none, signalNumber)) return;  // finishing already
    markReadable(closingFd);
    std::lock_guard lock(callbackMutex);
    if (callback) callback(signalNumber);
  }

  void watch() {
    pollfd fds[2] = {{signalFd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      signalfd_siginfo info{};
      const ssize_t got = ::read(signalFd, &info, sizeof info);
      if (got == static_cast<ssize_t>(sizeof info)) take(static_cast<int>(info.ssi_signo));
    }
  }
};

InterruptSignals::InterruptSignals(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<InterruptSignals> InterruptSignals::install(std::string* error) {
  auto state = std::make_unique<State>();
  auto fail = [&](const char* what, int code) -> std::unique_ptr<InterruptSignals> {
    if (error) *error = std::string(what) + ": " + std::strerror(code);
    return nullptr;
  };
  sigemptyset(&state->signals);
  for (int signalNumber : kClosingSignals) sigaddset(&state->signals, signalNumber);
  if (const int rc = ::pthread_sigmask(SIG_BLOCK, &state->signals, &state->previousMask); rc != 0)
    return fail("blocking the signals", rc);
  auto restoreMask = [&] { ::pthread_sigmask(SIG_SETMASK, &state->previousMask, nullptr); };

  state->signalFd = ::signalfd(-1, &state->signals, SFD_CLOEXEC | SFD_NONBLOCK);
  state->stopFd = ::eventfd(0, EFD_CLOEXEC);
  state->closingFd = ::eventfd(0, EFD_CLOEXEC);
  if (state->signalFd < 0 || state->stopFd < 0 || state->closingFd < 0) {
    const int code = errno;
    restoreMask();
    return fail("opening the signal descriptors", code);
  }
  try {
    State* raw = state.get();
    state->watcher = std::thread([raw] { raw->watch(); });
  } catch (const std::system_error& e) {
    restoreMask();
    return fail("starting the signal watcher", e.code().value());
  }
  return std::unique_ptr<InterruptSignals>(new InterruptSignals(std::move(state)));
}

InterruptSignals::~InterruptSignals() {
  markReadable(state_->stopFd);
  if (state_->watcher.joinable()) state_->watcher.join();
  // Signals that came after the watcher stopped would be delivered, with
  // their default action, the moment the mask is given back: take them now.
  signalfd_siginfo info{};
  while (::read(state_->signalFd, &info, sizeof info) > 0) {
  }
  ::pthread_sigmask(SIG_SETMASK, &state_->previousMask, nullptr);
}

void InterruptSignals::onFirstSignal(std::function<void(int)> callback) {
  std::unique_lock lock(state_->callbackMutex);
  state_->callback = std::move(callback);
  const int first = state_->first.load();
  if (first == 0 || !state_->callback) return;
  // The signal came before there was anyone to tell: tell now. The watcher
  // may be taking it at this very moment; it waits for the lock and then
  // finds the callback already run, since take() calls it only once.
  auto run = std::move(state_->callback);
  state_->callback = nullptr;
  run(first);
}

int InterruptSignals::firstSignal() const { return state_->first.load(); }

int InterruptSignals::closingFd() const { return state_->closingFd; }

std::string signalName(int signalNumber) {
  switch (signalNumber) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signalNumber);
  }
}

}  // namespace winsys
