// The signals with which a person closes a program that has no window:
// Ctrl-C (SIGINT), SIGTERM, and SIGHUP when the terminal goes away.
//
// No signal handler runs: the three signals are blocked and read from a
// signalfd by a watcher thread, which hands the first one to the program
// (an event loop's post() is safe from there) and marks a descriptor that
// blocking waits poll beside their own, so that a prompt waiting for the
// terminal stops waiting. Later signals are taken and dropped: the program
// is finishing already, and a second Ctrl-C must not cut its log short.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace winsys {

class InterruptSignals {
 public:
  // Blocks the three signals in the calling thread, and so in every thread
  // it starts afterwards: call it first thing in main, before any other
  // thread exists. A signal that the process ignores (a background job's
  // SIGINT) stays ignored. Nothing, with `error` set, when the system
  // refuses.
  static std::unique_ptr<InterruptSignals> install(std::string* error);

  // Stops the watcher, drops signals still pending and gives the calling
  // thread (the one that installed) its previous signal mask back.
  ~InterruptSignals();
  InterruptSignals(const InterruptSignals&) = delete;
  InterruptSignals& operator=(const InterruptSignals&) = delete;

  // `callback(signalNumber)` runs once, for the first signal: on the watcher
  // thread when the signal comes later, at once on the calling thread when it
  // came already. An empty callback removes it; once this returns, a removed
  // callback is not running and will not run.
  void onFirstSignal(std::function<void(int)> callback);

  // The number of the first signal, or 0 while none came.
  int firstSignal() const;

  // Readable from the first signal on, for as long as this object lives.
  int closingFd() const;

 private:
  struct State;
  explicit InterruptSignals(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for any other.
std::string signalName(int signalNumber);

}  // namespace winsys
