// Runs screen and message scripts on the virtual clock, without a display or
// with the measures of a made-up one: a 1024 x 768 screen whose characters
// are half the font's size wide and whose lines are 4/3 of it high, and
// picture files whose text says their size ("64x32").
#pragma once

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "engine_fixture.h"
#include "screen/screen_metrics.h"

namespace tarvex::test {

class FakeScreenMetrics : public screen::ScreenMetrics {
 public:
  screen::Size screenSize() const override { return {1024, 768}; }
  screen::Size textSize(std::string_view text, const screen::FontSpec& font) const override {
    const std::int32_t size = font.size < 0 ? -font.size : font.size;
    std::int32_t widest = 0, current = 0, lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        if (i + 1 < text.size()) ++lines;
        current = 0;
        continue;
      }
      widest = std::max(widest, ++current);
    }
    return {widest * (size / 2), lines * (size * 4 / 3)};
  }
  std::optional<screen::Size> pictureSize(const std::filesystem::path& file, screen::PictureFormat) const override {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int width = 0, height = 0;
    if (std::sscanf(text.c_str(), "%dx%d", &width, &height) != 2) return std::nullopt;
    return screen::Size{width, height};
  }
};

class ScreenScriptTest : public EngineTest {
 public:
  // The picture files the scripts name, beside the program.
  static void SetUpTestSuite() {
    EngineTest::SetUpTestSuite();
    picture("logo.bmp");
    picture("PHOTO.JPEG");
    picture("anim.gif");
    picture("broken.bmp", "not a picture");
  }

 protected:
  // Runs `script`; with `display`, the made-up display's measures are used.
  ScriptRun runScreen(const std::string& script, bool display = false) {
    ScriptRun result = prepareScreen(script, display);
    finish(result);
    return result;
  }
  ScriptRun prepareScreen(const std::string& script, bool display) {
    static int counter = 0;
    const auto file = writeAppFile("screen" + std::to_string(++counter) + ".scr", script);
    TarvexStartup startup = defaultStartup(file);
    if (display) startup.screenMetrics = std::make_shared<FakeScreenMetrics>();
    return prepareWith(std::move(startup));
  }
  // A picture file beside the program (its text is its size for the
  // made-up display); returns its host path as a script names it.
  static std::string picture(const std::string& name, const std::string& sizeText = "64x32") {
    return writeAppFile(name, sizeText).string();
  }
};

}  // namespace tarvex::test
