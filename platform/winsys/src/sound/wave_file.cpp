// Reading PCM wave files (RIFF WAVE with a fmt and a data chunk).
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

#include "winsys/sound.h"

namespace winsys {
namespace {

// Builds the value from the highest byte down, whatever the host's byte order: 10 00 00 00 in hex
// gives 16. The caller must ensure that four bytes exist at the offset.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}
std::uint16_t le16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;

// Lets a caller report and return in one statement; error may be null when no reason is wanted.
std::optional<WaveSound> fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return std::nullopt;
}

}  // namespace

// Reads the whole file into memory and walks its chunks, skipping unknown ones. fmt and data may
// come in either order, and a repeated chunk replaces the earlier one. On success the layout is
// supported and the samples are whole frames.
std::optional<WaveSound> readWaveFile(const std::filesystem::path& file, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(error, "cannot open " + file.string());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return fail(error, file.string() + " is not a wave file (no RIFF WAVE header)");
  WaveSound sound;
  bool haveFormat = false, haveData = false;
  // Starts behind the 12-byte RIFF header and goes on while a full 8-byte chunk header remains, so
  // the subtraction for available cannot wrap.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = le32(bytes, at + 4);
    const std::size_t body = at + 8;
    const std::size_t available = bytes.size() - body;
    if (id == "fmt ") {
      // Both the claimed size and the bytes really there must cover the 16 bytes read below.
      if (size < 16 || available < 16) return fail(error, file.string() + ": fmt chunk too short");
      const std::uint16_t format = le16(bytes, body);
      sound.channels = le16(bytes, body + 2);
      sound.sampleRate = le32(bytes, body + 4);
      sound.bitsPerSample = le16(bytes, body + 14);
      // An extensible chunk of fewer than 26 bytes does not reach the code at offset 24, so it
      // stays non-PCM and is refused.
      bool pcm = format == kFormatPcm;
      // The extensible form names its sample format by a GUID whose first
      // two bytes are the format code.
      if (format == kFormatExtensible && size >= 26 && available >= 26) pcm = le16(bytes, body + 24) == kFormatPcm;
      if (!pcm) return fail(error, file.string() + ": not PCM (format " + std::to_string(format) + ")");
      haveFormat = true;
    } else if (id == "data") {
      // A data chunk that claims more than the file holds is played as far
      // as it goes.
      sound.samples = bytes.substr(body, std::min<std::size_t>(size, available));
      haveData = true;
    }
    // Chunks start at even offsets: a body of 5 bytes is followed by one padding byte, so the next
    // header is 6 bytes on.
    at = body + size + (size & 1);
    if (at < body) break;  // size wrapped around
  }
  if (!haveFormat) return fail(error, file.string() + ": no fmt chunk");
  if (!haveData) return fail(error, file.string() + ": no data chunk");
  const unsigned bits = sound.bitsPerSample;
  // Must come before the frame division below, since zero channels would make the divisor zero.
  if (sound.channels == 0 || sound.channels > 8 || sound.sampleRate == 0 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return fail(error, file.string() + ": unsupported layout (" + std::to_string(sound.channels) + " channels, " +
                           std::to_string(bits) + " bits)");
  const std::size_t frame = sound.channels * bits / 8;
  // Cuts off a partial last frame: 10 bytes of 16-bit stereo, with 4-byte frames, become 8.
  sound.samples.resize(sound.samples.size() / frame * frame);
  return sound;
}

}  // namespace winsys
