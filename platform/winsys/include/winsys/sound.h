// Sounds as the system plays them by name: a registered event alias of the
// current user's sound scheme, or a wave file. Playback is asynchronous
// through ALSA's default device (libasound is loaded at the first sound); a
// new sound stops the one that plays. Without a sound device nothing is
// heard and nothing fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace winsys {

class Machine;

// The wave file a sound name stands for: the event alias's file from
// HKEY_CURRENT_USER\AppEvents\Schemes\Apps\.Default\<alias>\.Current, else
// the name as a file (a bare name is also looked for in the Windows
// directory's Media folder), else the sound of the default event
// (".Default"), as a play request without "no default" plays it. Nothing
// when none of them is a file.
std::optional<std::filesystem::path> resolveSoundName(Machine& machine, std::string_view name);

// What a wave file holds, as far as playing it goes.
struct WaveSound {
  unsigned channels = 0;
  unsigned sampleRate = 0;
  unsigned bitsPerSample = 0;  // 8, 16, 24 or 32
  std::string samples;         // the data chunk, little-endian PCM
};
// Reads a PCM wave file; nothing with the reason in `error` when it is not
// one this player can play.
std::optional<WaveSound> readWaveFile(const std::filesystem::path& file, std::string* error = nullptr);

// Starts playing the sound and returns at once; false when ALSA is not
// there. A device that cannot be opened plays nothing; neither is an error.
bool playSoundAsync(WaveSound sound);
// Waits until the sound that plays now (if any) has ended.
void waitForSoundToEnd();

}  // namespace winsys
