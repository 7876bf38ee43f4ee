// priority.cpl's install entries as an installer's rundll32 calls them:
// exported by the module, and its box shown without the windowed half.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <string>

namespace {

using SetupEntry = std::int32_t (*)(std::uint32_t, std::uint32_t, std::uint32_t);

// Walks the shared objects loaded in this process and looks for "priority-ui" in their paths. The
// callback must be a plain function pointer, so the lambda captures nothing and reports through
// data.
bool windowedHalfLoaded() {
  bool loaded = false;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name && std::string(info->dlpi_name).find("priority-ui") != std::string::npos)
          *static_cast<bool*>(data) = true;
        // Zero tells dl_iterate_phdr to go on to the next object.
        return 0;
      },
      &loaded);
  return loaded;
}

TEST(CplSetupExports, UninstInitializeShowsItsBoxHeadlessWithoutTheWindowedHalf) {
  // RTLD_NOW resolves undefined functions at once, so a missing one fails here, with dlerror() to
  // explain it.
  void* handle = ::dlopen(PRIORITY_CPL_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  auto install = reinterpret_cast<SetupEntry>(::dlsym(handle, "Install"));
  auto uninstInitialize = reinterpret_cast<SetupEntry>(::dlsym(handle, "UninstInitialize"));
  ASSERT_NE(install, nullptr);
  ASSERT_NE(uninstInitialize, nullptr);
  ::unsetenv("HALVANE_SETUP_ANSWERS");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(uninstInitialize(0, 0, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "== Quelltide ==\nUnInstalling...(UninstInitialize)\n");
  // Asked before dlclose, while whatever the call may have loaded is still there.
  EXPECT_FALSE(windowedHalfLoaded());
  ::dlclose(handle);
}

}  // namespace
