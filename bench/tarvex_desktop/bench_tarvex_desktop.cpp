// What the screen's windows compute: the banner's image on each tick, and
// a picture file read and decoded, per format. Qt's offscreen platform, so
// no display is needed; the X server's own work is not in these figures.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <fstream>

#include "banner_image.h"
#include "desktop_screen.h"
#include "metafile_fixtures.h"
#include "picture_reader.h"
#include "screen/system_colours.h"
#include "temp_dir.h"

namespace {

using namespace tarvex;

// MSG_START,24,clNavy,clWhite,Installing,Please wait,BOTTOMRIGHT on 1024 x 768.
screen::ScreenState bannerState(bool gradient) {
  screen::ScreenState state;
  state.banner.lines = {"Installing", "Please wait"};
  state.banner.font = {"Tahoma", 24, false};
  state.banner.textColour = screen::clWhite;
  state.banner.backColour = screen::clNavy;
  if (gradient) state.gradientTop = screen::clBlue;
  // Needs the QApplication that main creates first, because Qt can't measure text without one.
  const auto metrics = desktop::makeQtScreenMetrics();
  screen::Size block;
  // The block is as wide as its widest line, and both lines share the tallest line's height. Sizes
  // of 100 x 29 and 120 x 27 give lineHeight 29 and a block of 120 x 58.
  for (const auto& line : state.banner.lines) {
    const auto size = metrics->textSize(line, state.banner.font);
    block.width = std::max(block.width, size.width);
    state.banner.lineHeight = std::max(state.banner.lineHeight, size.height);
  }
  // The factor 2 is the number of entries in banner.lines, so it must change with that list.
  block.height = 2 * state.banner.lineHeight;
  state.banner.origin = screen::placeBlock(screen::ScreenPosition::BottomRight, {1024, 768}, block, 5);
  // Runs last, once the text, font, colours, line height and origin are all set.
  state.bannerTick();
  return state;
}

void BM_BannerTickImage(benchmark::State& run) {
  // Built once outside the loop, so measuring and placing the text are not timed. Argument 1 sets
  // gradientTop to clBlue, while 0 leaves it as constructed.
  const screen::ScreenState state = bannerState(run.range(0) != 0);
  for (auto _ : run) benchmark::DoNotOptimize(desktop::composeBanner(state, screen::standardSystemColours()));
}
BENCHMARK(BM_BannerTickImage)->Arg(0)->Arg(1)->ArgNames({"transparent"})->Unit(benchmark::kMicrosecond);

// A 640 x 480 photograph-like picture per raster format, a 640 x 480 metafile per metafile format.
void BM_ReadPicture(benchmark::State& run) {
  halvane::test::TempDir dir("bench-pictures");
  // The registration below passes each enum value as an int, and this cast turns it back.
  const auto format = static_cast<screen::PictureFormat>(run.range(0));
  const std::filesystem::path file = dir.path() / "picture";
  QImage image(640, 480, QImage::Format_RGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  switch (format) {
    case screen::PictureFormat::Bitmap:
      // The file name has no extension for Qt to infer a format from, so each save names its own.
      image.save(QString::fromStdString(file.string()), "bmp");
      break;
    case screen::PictureFormat::Icon:
      // The icon is squeezed to 64 x 64, so its time covers far fewer pixels than the other raster
      // formats.
      image.scaled(64, 64).save(QString::fromStdString(file.string()), "ico");
      break;
    case screen::PictureFormat::Jpeg:
      image.save(QString::fromStdString(file.string()), "jpeg");
      break;
    case screen::PictureFormat::Metafile:
      // The temporary stream closes at the end of this statement, so the whole file is on disk
      // before the timed reads.
      std::ofstream(file, std::ios::binary) << tarvex::desktop::test::windowsMetafileWithRectangle(640, 480, 0xFF);
      break;
    case screen::PictureFormat::EnhancedMetafile:
      std::ofstream(file, std::ios::binary) << tarvex::desktop::test::enhancedMetafileWithRectangle(640, 480, 0xFF);
      break;
  }
  for (auto _ : run) {
    auto picture = desktop::readPicture(file, format);
    if (!picture) run.SkipWithError("the picture did not read");
    benchmark::DoNotOptimize(picture);
  }
}
BENCHMARK(BM_ReadPicture)
    ->Arg(static_cast<int>(screen::PictureFormat::Bitmap))
    ->Arg(static_cast<int>(screen::PictureFormat::Icon))
    ->Arg(static_cast<int>(screen::PictureFormat::Jpeg))
    ->Arg(static_cast<int>(screen::PictureFormat::Metafile))
    ->Arg(static_cast<int>(screen::PictureFormat::EnhancedMetafile))
    ->ArgNames({"format"})
    ->Unit(benchmark::kMicrosecond);

// The second and later reads of the same file: the cache answers.
void BM_CachedPicture(benchmark::State& run) {
  halvane::test::TempDir dir("bench-pictures");
  const std::filesystem::path file = dir.path() / "logo.bmp";
  QImage(640, 480, QImage::Format_RGB32).save(QString::fromStdString(file.string()), "bmp");
  // This untimed call takes the first read and decode; it must use the same path and format as the
  // loop, or the loop's first pass would include that work.
  desktop::cachedPicture(file, screen::PictureFormat::Bitmap);
  for (auto _ : run) benchmark::DoNotOptimize(desktop::cachedPicture(file, screen::PictureFormat::Bitmap));
}
BENCHMARK(BM_CachedPicture)->Unit(benchmark::kMicrosecond);

}  // namespace

// Written out instead of using BENCHMARK_MAIN because Qt must be set up before any benchmark body
// runs. The BENCHMARK lines only register functions; RunSpecifiedBenchmarks calls them.
int main(int argc, char** argv) {
  // Must precede the QApplication, which picks its platform plugin during construction.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Removes the Qt options it recognises from argc and argv, leaving the rest for
  // benchmark::Initialize.
  QApplication app(argc, argv);
  tarvex::desktop::registerDesktopFonts();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
