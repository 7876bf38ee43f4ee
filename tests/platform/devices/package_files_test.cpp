// The driver files the package ships are the ones built into winsys: the
// source, the copies beside the programs and on the example driver CD.
#include "device_test_support.h"
#include "devices/driver_image_check.h"

namespace {
using namespace device_test;
namespace fs = std::filesystem;

// The descriptor built into winsys is the reference, and each copy on disk is compared with it
// whole, so changing one of them means changing all.
TEST(PackageDriverFiles, EveryCopyIsThePackagesDescriptor) {
  const fs::path source(HALVANE_SOURCE_DIR);
  for (std::string_view name : {"Pildex.SYS", "PILDEX.VXD"}) {
    const std::string_view built = winsys::devices::packageDescriptor(name);
    // An empty descriptor would equal an empty copy, so the test ends here before any comparison.
    ASSERT_FALSE(built.empty()) << name;
    EXPECT_NE(built.find("HALVANE DRIVER DESCRIPTOR"), std::string_view::npos);
    for (const fs::path& copy : {source / "platform/winsys/drivers" / name, fs::path(HALVANE_BIN_DIR) / name,
                                 source / "examples/driver-cd" / name}) {
      ASSERT_TRUE(fs::exists(copy)) << copy;
      EXPECT_EQ(readFile(copy), built) << copy << " differs from the package's " << name;
    }
  }
}

TEST(PackageDriverFiles, EachDescriptorPassesTheCheckForItsKindOnly) {
  using winsys::devices::DriverKind;
  const fs::path bin(HALVANE_BIN_DIR);
  // Each successful check fills this in for the lines that read it; ASSERT ends the test on a
  // failed one, before the null could be dereferenced.
  const winsys::devices::BuiltInDriver* driver = nullptr;
  ASSERT_EQ(winsys::devices::checkDriverImage(bin / "Pildex.SYS", DriverKind::Kernel, &driver), winsys::ERROR_SUCCESS);
  EXPECT_EQ(driver->name, "Pildex");
  ASSERT_EQ(winsys::devices::checkDriverImage(bin / "PILDEX.VXD", DriverKind::Dynamic, &driver), winsys::ERROR_SUCCESS);
  EXPECT_EQ(driver->kind, DriverKind::Dynamic);
  // The same two files are now asked for with the kinds swapped: being a valid descriptor is not
  // enough, the kind has to match too.
  EXPECT_EQ(winsys::devices::checkDriverImage(bin / "Pildex.SYS", DriverKind::Dynamic, &driver), winsys::ERROR_BAD_DRIVER);
  EXPECT_EQ(winsys::devices::checkDriverImage(bin / "PILDEX.VXD", DriverKind::Kernel, &driver), winsys::ERROR_BAD_DRIVER);
}

}  // namespace
