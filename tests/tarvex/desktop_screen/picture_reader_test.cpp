// The picture files as the windows read them: each format by its extension,
// metafiles through their libraries, damaged or mislabelled files refused,
// and one decoded copy per version of a file.
#include <gtest/gtest.h>

#include <QImage>
#include <QImageWriter>

#include <filesystem>
#include <fstream>

#include "metafile_fixtures.h"
#include "picture_reader.h"
#include "temp_dir.h"

namespace tarvex::desktop {
namespace {

using screen::PictureFormat;

// Makes picture files in a temporary directory and checks what readPicture and cachedPicture
// return for them. The fixture writes them in two ways: as given bytes, for metafiles and junk,
// and through Qt's encoders, for a two-coloured raster picture. The tests then pass the path with
// an explicit PictureFormat and look at size and pixels, or at the refusal. Two parameter tables
// drive the raster and the damaged cases, while the cache test depends on its order: read twice,
// replace the file, read again.
class PictureReaderTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto file = dir_.path() / name;
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }
  // A picture of two halves: red on the left, blue on the right.
  std::filesystem::path writeImage(const std::string& name, const char* format, QSize size = QSize(16, 8)) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    // At the default 16 x 8, columns 0 to 7 stay red and 8 to 15 turn blue.
    for (int y = 0; y < size.height(); ++y)
      for (int x = size.width() / 2; x < size.width(); ++x) image.setPixelColor(x, y, Qt::blue);
    const auto file = dir_.path() / name;
    QImageWriter writer(QString::fromStdString(file.string()), format);
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    return file;
  }

  halvane::test::TempDir dir_;
};

// qtFormat picks the encoder and names the test instance; format is what the reader is told.
struct RasterCase {
  const char* name;
  const char* qtFormat;
  PictureFormat format;
  int tolerance;  // JPEG is lossy
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which TestWithParam
// would bring in.
class RasterPictureTest : public PictureReaderTest, public ::testing::WithParamInterface<RasterCase> {};

TEST_P(RasterPictureTest, ReadsTheFormatOfItsExtensionWithItsSizeAndPixels) {
  const RasterCase& c = GetParam();
  const auto file = writeImage(c.name, c.qtFormat);
  const auto image = readPicture(file, c.format);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(16, 8));
  // Columns 2 and 13 lie well away from the colour edge between 7 and 8, where lossy coding can
  // blend the halves.
  const QColor left = image->pixelColor(2, 4), right = image->pixelColor(13, 4);
  EXPECT_NEAR(left.red(), 255, c.tolerance);
  EXPECT_NEAR(left.blue(), 0, c.tolerance);
  EXPECT_NEAR(right.red(), 0, c.tolerance);
  EXPECT_NEAR(right.blue(), 255, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, RasterPictureTest,
                         ::testing::Values(RasterCase{"logo.bmp", "bmp", PictureFormat::Bitmap, 0},
                                           RasterCase{"logo.ico", "ico", PictureFormat::Icon, 0},
                                           RasterCase{"photo.jpg", "jpeg", PictureFormat::Jpeg, 40}),
                         [](const auto& info) { return std::string(info.param.qtFormat); });

TEST_F(PictureReaderTest, WindowsMetafileShowsItsRectangleAtItsSize) {
  const auto file = write("chart.wmf", test::windowsMetafileWithRectangle(40, 20, 0x0000FF00));
  const auto image = readPicture(file, PictureFormat::Metafile);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), QSize(40, 20));
  for (QPoint at : {QPoint(20, 10), QPoint(2, 2), QPoint(37, 17)})
    EXPECT_EQ(image->pixelColor(at), QColor(0, 255, 0)) << at.x() << "," << at.y();
}

TEST_F(PictureReaderTest, EnhancedMetafileShowsItsRectangleAtItsSize) {
  // The colour is 0x00BBGGRR, so this is blue; a reader that swapped red and blue would show red,
  // which the green rectangle above cannot reveal.
  const auto file = write("chart.emf", test::enhancedMetafileWithRectangle(32, 16, 0x00FF0000));
  const auto image = readPicture(file, PictureFormat::EnhancedMetafile);
  ASSERT_TRUE(image);
  // The fixture's frame is cut to 846 x 423 hundredths of a millimetre, or 31.97 x 15.99 pixels,
  // so a size truncated from it would be 31 x 15.
  EXPECT_EQ(image->size(), QSize(32, 16));
  for (QPoint at : {QPoint(16, 8), QPoint(2, 2), QPoint(29, 13)})
    EXPECT_EQ(image->pixelColor(at), QColor(0, 0, 255)) << at.x() << "," << at.y();
}

struct DamagedCase {
  const char* name;
  PictureFormat format;
  // A std::string keeps the zero bytes that the metafiles contain.
  std::string bytes;
};

class DamagedPictureTest : public PictureReaderTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedPictureTest, IsNotReadAndHasNoSize) {
  const auto file = write(GetParam().name, GetParam().bytes);
  EXPECT_FALSE(readPicture(file, GetParam().format));
  EXPECT_EQ(cachedPicture(file, GetParam().format), nullptr);
}

// keep must not exceed the length, or resize would pad with zero bytes instead of cutting.
std::string truncated(std::string bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// The cuts fall at different depths. The WMF headers take 22 + 18 bytes, so 30 ends inside the
// second and 70 inside the brush record (bytes 60 to 73). The EMF header takes 88, so 60 ends
// inside it and 100 halfway through the 24-byte brush record.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPictureTest,
    ::testing::Values(
        DamagedCase{"text.bmp", PictureFormat::Bitmap, "not a picture"},
        DamagedCase{"empty.ico", PictureFormat::Icon, ""},
        DamagedCase{"text.jpg", PictureFormat::Jpeg, "not a picture"},
        DamagedCase{"text.wmf", PictureFormat::Metafile, "not a picture"},
        DamagedCase{"cut.wmf", PictureFormat::Metafile, truncated(test::windowsMetafileWithRectangle(8, 8, 0), 30)},
        DamagedCase{"text.emf", PictureFormat::EnhancedMetafile, "not a picture"},
        DamagedCase{"cut.emf", PictureFormat::EnhancedMetafile,
                    truncated(test::enhancedMetafileWithRectangle(8, 8, 0), 60)},
        DamagedCase{"cutrecords.emf", PictureFormat::EnhancedMetafile,
                    truncated(test::enhancedMetafileWithRectangle(8, 8, 0), 100)},
        DamagedCase{"cutrecords.wmf", PictureFormat::Metafile,
                    truncated(test::windowsMetafileWithRectangle(8, 8, 0), 70)},
        // A header that claims a picture larger than any screen is refused, not allocated.
        DamagedCase{"huge.emf", PictureFormat::EnhancedMetafile, [] {
                      std::string bytes = test::enhancedMetafileWithRectangle(8, 8, 0);
                      // The little-endian field at bytes 32 to 35 becomes 0x007F7F7F, about
                      // 315,800 pixels at 96 per inch; the top byte stays 0, so the value is
                      // positive.
                      bytes[32] = bytes[33] = bytes[34] = '\x7F';  // the frame's right edge
                      return bytes;
                    }()}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest accepts only letters, digits and underscores in these names. Keeping the
      // extension keeps cut.wmf and cut.emf distinct.
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

TEST_F(PictureReaderTest, ReadsByTheExtensionNotTheContents) {
  // A JPEG named .bmp is not a bitmap, as the picture control reads it.
  const auto jpeg = writeImage("photo.jpg", "jpeg");
  const auto misnamed = dir_.path() / "photo.bmp";
  std::filesystem::copy_file(jpeg, misnamed);
  EXPECT_FALSE(readPicture(misnamed, PictureFormat::Bitmap));
}

TEST_F(PictureReaderTest, MissingFileHasNoPicture) {
  EXPECT_FALSE(readPicture(dir_.path() / "gone.bmp", PictureFormat::Bitmap));
  EXPECT_EQ(cachedPicture(dir_.path() / "gone.bmp", PictureFormat::Bitmap), nullptr);
}

TEST_F(PictureReaderTest, CacheKeepsOneCopyPerVersionOfTheFile) {
  const auto file = writeImage("logo.bmp", "bmp");
  const auto first = cachedPicture(file, PictureFormat::Bitmap);
  ASSERT_NE(first, nullptr);
  // This compares pointers, so an identical picture decoded again would fail.
  EXPECT_EQ(cachedPicture(file, PictureFormat::Bitmap), first);  // the same copy, not read again

  // The file is replaced by a larger picture with a later time: read anew.
  writeImage("logo.bmp", "bmp", QSize(24, 12));
  // Both writes can fall within one tick of the file system's clock, so the time is moved on
  // explicitly to make the versions differ.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
  const auto second = cachedPicture(file, PictureFormat::Bitmap);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->size(), QSize(24, 12));
  EXPECT_EQ(first->size(), QSize(16, 8));  // a window drawing the old copy keeps it whole
}

}  // namespace
}  // namespace tarvex::desktop
