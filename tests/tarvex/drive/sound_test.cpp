// SOUND through ALSA's file output: the test's own ALSA configuration sends
// the default device to a file (over the null device), and the test reads
// back what was played.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "drive_fixture.h"
#include "winsys/registry.h"
#include "winsys/sound.h"

namespace tarvex::test {
namespace {

// 16-bit mono samples at 8000 Hz, a pattern that shows any change.
std::string Samples(std::size_t count, int seed) {
  std::string data;
  for (std::size_t i = 0; i < count; ++i) {
    // The values stay within -10000 to 9999, which fits 16 bits. With seed 1, sample 0 is 1 -
    // 10000 = -9999, stored low byte first as F1 D8.
    const auto value = static_cast<std::int16_t>((static_cast<int>(i) * 37 + seed) % 20000 - 10000);
    data += static_cast<char>(value & 0xFF);
    data += static_cast<char>((value >> 8) & 0xFF);
  }
  return data;
}

// Shifts bind tighter than &, so each term picks one byte, lowest first: 16000 (0x3E80) becomes 80
// 3E 00 00.
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 24 & 0xFF)};
}
std::string Le16(std::uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }

std::string WaveFile(const std::string& samples) {
  // PCM format 1, one channel, 8000 samples a second, 16000 bytes a second (8000 * 2), 2 bytes a
  // frame, 16 bits a sample. These add up to the 16 bytes that the fmt chunk's length states.
  std::string fmt = Le16(1) + Le16(1) + Le32(8000) + Le32(16000) + Le16(2) + Le16(16);
  // The LIST chunk between fmt and data makes the reader skip a chunk it does not need before it
  // finds the samples.
  std::string body = "WAVE" + std::string("fmt ") + Le32(16) + fmt + "LIST" + Le32(4) + "INFO" + "data" +
                     Le32(static_cast<std::uint32_t>(samples.size())) + samples;
  // The RIFF size counts what follows the size field, "WAVE" included. For 800 samples that is 4 +
  // 24 + 12 + 8 + 1600 = 1648.
  return "RIFF" + Le32(static_cast<std::uint32_t>(body.size())) + body;
}

class SoundTest : public DriveTest {
 protected:
  static void SetUpTestSuite() {
    DriveTest::SetUpTestSuite();
    // ALSA reads its configuration once per process: the file output is
    // set up before the first sound and serves every test of the suite.
    played_ = root_ / "played.raw";
    const auto config = root_ / "asound.conf";
    // The temporary stream closes at the end of the statement, so the configuration is complete on
    // disk before ALSA can read it. The raw format adds no header, which lets the tests compare
    // the file with the bare samples.
    std::ofstream(config) << "pcm.!default {\n  type file\n  slave.pcm \"null\"\n  file \"" << played_.string()
                          << "\"\n  format \"raw\"\n}\npcm.null { type null }\n";
    ::setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
  }

  std::string playedAfter(const std::string& script) {
    // With the old file gone, a script that plays nothing yields an empty string instead of the
    // previous test's sound.
    std::filesystem::remove(played_);
    ScriptRun run = runHeadless(script + "\n#AFTER,1");
    EXPECT_EQ(run.var("AFTER"), "1");
    // Playback may outlast the script, and reading before it ends could return only part of the
    // samples.
    winsys::waitForSoundToEnd();
    std::ifstream in(played_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  void registerEvent(const std::string& alias, const std::string& file) {
    winsys::Registry& registry = machine().registry();
    winsys::HKEY key = 0;
    ASSERT_EQ(registry.createKey(winsys::HKEY_CURRENT_USER,
                                 "AppEvents\\Schemes\\Apps\\.Default\\" + alias + "\\.Current", 0,
                                 winsys::KEY_ALL_ACCESS, &key),
              winsys::ERROR_SUCCESS);
    // The empty value name addresses the key's default value. REG_EXPAND_SZ marks the text as
    // holding references such as %SystemRoot%, to be expanded by whoever reads it.
    registry.setValue(key, "", winsys::REG_EXPAND_SZ, winsys::regString(file));
    registry.closeKey(key);
  }

  void writeWave(const std::string& windowsPath, const std::string& samples) {
    const auto file = host(windowsPath);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << WaveFile(samples);
  }

  static std::filesystem::path played_;
};

std::filesystem::path SoundTest::played_;

TEST_F(SoundTest, PlaysARegisteredEventAlias) {
  const std::string samples = Samples(800, 1);
  writeWave(machine().windowsDirectory() + "\\Media\\chord.wav", samples);
  registerEvent("SystemAsterisk", "%SystemRoot%\\Media\\chord.wav");
  EXPECT_EQ(playedAfter("SOUND,SystemAsterisk"), samples);
}

TEST_F(SoundTest, PlaysAWaveFileByName) {
  const std::string samples = Samples(500, 7);
  writeWave("C:\\Sounds\\done.wav", samples);
  EXPECT_EQ(playedAfter("SOUND,C:\\Sounds\\done.wav"), samples);
}

TEST_F(SoundTest, UnknownNamePlaysTheDefaultSound) {
  const std::string samples = Samples(300, 3);
  writeWave("C:\\Sounds\\default.wav", samples);
  registerEvent(".Default", "C:\\Sounds\\default.wav");
  EXPECT_EQ(playedAfter("SOUND,NoSuchSound"), samples);
}

TEST_F(SoundTest, NothingToPlayIsNoError) {
  EXPECT_EQ(playedAfter("SOUND,NoSuchSound"), "");
  // A file that exists but cannot be parsed must also stay silent. playedAfter() checks AFTER as
  // well, so both cases show that the script carries on.
  std::ofstream(host("C:\\broken.wav")) << "not a wave";
  EXPECT_EQ(playedAfter("SOUND,C:\\broken.wav"), "");
}

TEST(WaveFileTest, NamesTheFileAndTheFault) {
  const auto file = std::filesystem::temp_directory_path() / "tarvex-not-a-wave.wav";
  // The explicit length keeps the NUL bytes of the size field, at which the string would otherwise
  // end. Size 4 covers just "WAVE", so the header is consistent and the missing fmt chunk is the
  // fault to report.
  const std::string bytes("RIFF\x04\0\0\0WAVE", 12);
  std::ofstream(file, std::ios::binary) << bytes;
  std::string error;
  EXPECT_FALSE(winsys::readWaveFile(file, &error));
  EXPECT_NE(error.find(file.string()), std::string::npos) << error;
  EXPECT_NE(error.find("no fmt chunk"), std::string::npos) << error;
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tarvex::test
