// Asynchronous playback on ALSA's default device. libasound is opened with
// dlopen at the first sound, so that programs that play none do not load
// it. One player thread plays one sound at a time; a new sound stops the
// one that plays, as the system's asynchronous play does.
#include <dlfcn.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "winsys/sound.h"

namespace winsys {
namespace {

// The few ALSA calls the player makes, with their C signatures.
struct AlsaCalls {
  // Each field takes the address of one libasound function. None of them may be called unless
  // loaded is true.
  int (*pcmOpen)(void** pcm, const char* name, int stream, int mode) = nullptr;
  int (*setParams)(void* pcm, int format, int access, unsigned channels, unsigned rate, int softResample,
                   unsigned latencyUs) = nullptr;
  long (*writei)(void* pcm, const void* buffer, unsigned long frames) = nullptr;
  int (*recover)(void* pcm, int error, int silent) = nullptr;
  int (*drain)(void* pcm) = nullptr;
  int (*drop)(void* pcm) = nullptr;
  int (*close)(void* pcm) = nullptr;
  bool loaded = false;
};

// Values of alsa/pcm.h.
constexpr int kStreamPlayback = 0;
constexpr int kAccessRwInterleaved = 3;
constexpr int kFormatU8 = 1;
constexpr int kFormatS16Le = 2;
// The 24-bit format packed into three bytes per sample, which is how the wave data holds it.
constexpr int kFormatS24_3Le = 32;
constexpr int kFormatS32Le = 10;
constexpr unsigned kLatencyUs = 100000;
constexpr unsigned long kChunkFrames = 1024;

// Looks up libasound once, at the first call, and keeps the result for the life of the process. A
// missing library or symbol leaves loaded false, and callers test that flag before they play.
const AlsaCalls& alsa() {
  static const AlsaCalls calls = [] {
    AlsaCalls c;
    void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return c;
    // The cast takes its type from the field passed in, so one lambda serves all the signatures.
    // It returns false for a missing symbol, which ends the && chain below.
    auto load = [library](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
      return function != nullptr;
    };
    c.loaded = load(c.pcmOpen, "snd_pcm_open") && load(c.setParams, "snd_pcm_set_params") &&
               load(c.writei, "snd_pcm_writei") && load(c.recover, "snd_pcm_recover") &&
               load(c.drain, "snd_pcm_drain") && load(c.drop, "snd_pcm_drop") && load(c.close, "snd_pcm_close");
    return c;
  }();
  return calls;
}

int alsaFormat(unsigned bits) {
  switch (bits) {
    case 8: return kFormatU8;
    case 16: return kFormatS16Le;
    case 24: return kFormatS24_3Le;
    default: return kFormatS32Le;
  }
}

// Hands sounds from callers to one worker thread. mutex_ guards next_, playing_, ending_ and
// generation_; changed_ signals their changes to both the worker and the waiters.
class Player {
 public:
  ~Player() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      // Makes a sound that is playing count as superseded, so the join below does not wait for its
      // remaining chunks.
      ++generation_;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void play(WaveSound sound) {
    {
      std::lock_guard lock(mutex_);
      // Overwrites a sound that was queued but not yet started; only the latest one is kept.
      next_ = std::move(sound);
      ++generation_;
      if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    changed_.notify_all();
  }

  void waitUntilQuiet() {
    std::unique_lock lock(mutex_);
    // Both tests are needed: a sound may be queued but not yet taken up by the worker.
    changed_.wait(lock, [this] { return !next_ && !playing_; });
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return ending_ || next_; });
      if (ending_) return;
      WaveSound sound = std::move(*next_);
      next_.reset();
      // Read under the same lock that took the sound, so any later play() makes the numbers
      // differ. playing_ is set before unlocking too, so waiters see no quiet gap between queue
      // and playback.
      const unsigned long generation = generation_;
      playing_ = true;
      lock.unlock();
      playOnDevice(sound, generation);
      lock.lock();
      playing_ = false;
      changed_.notify_all();
    }
  }

  bool superseded(unsigned long generation) {
    std::lock_guard lock(mutex_);
    return generation != generation_;
  }

  void playOnDevice(const WaveSound& sound, unsigned long generation) {
    const AlsaCalls& calls = alsa();
    void* pcm = nullptr;
    // A device that cannot be opened drops the sound silently; run() then clears playing_ and
    // wakes the waiters.
    if (calls.pcmOpen(&pcm, "default", kStreamPlayback, 0) < 0) return;
    if (calls.setParams(pcm, alsaFormat(sound.bitsPerSample), kAccessRwInterleaved, sound.channels, sound.sampleRate,
                        1, kLatencyUs) >= 0) {
      // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes. It must not be zero, which readWaveFile
      // ensures by its layout check.
      const std::size_t frameBytes = sound.channels * sound.bitsPerSample / 8;
      const unsigned long frames = sound.samples.size() / frameBytes;
      unsigned long done = 0;
      bool stopped = false;
      while (done < frames) {
        if (superseded(generation)) {
          stopped = true;
          break;
        }
        // Small chunks let the generation be checked often: 2500 frames go out as 1024, 1024 and
        // 452.
        const unsigned long count = std::min(kChunkFrames, frames - done);
        long written = calls.writei(pcm, sound.samples.data() + done * frameBytes, count);
        // A successful recovery returns 0, so done stays put and the same frames are written
        // again. A negative result ends the loop.
        if (written < 0) written = calls.recover(pcm, static_cast<int>(written), 1);
        if (written < 0) break;
        done += static_cast<unsigned long>(written);
      }
      // drop discards what the device still has buffered, so a new sound can start; drain waits
      // until the buffered end has been heard.
      if (stopped)
        calls.drop(pcm);
      else
        calls.drain(pcm);
    }
    calls.close(pcm);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<WaveSound> next_;
  bool playing_ = false;
  bool ending_ = false;
  unsigned long generation_ = 0;
  std::thread thread_;
};

Player& player() {
  static Player instance;
  return instance;
}

}  // namespace

bool playSoundAsync(WaveSound sound) {
  if (!alsa().loaded) return false;
  player().play(std::move(sound));
  return true;
}

void waitForSoundToEnd() {
  if (alsa().loaded) player().waitUntilQuiet();
}

}  // namespace winsys
