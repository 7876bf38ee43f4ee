// priority.cpl as the control panel sees it: loaded with dlopen, asked with
// CPlApplet. Nothing here shows a window, so Qt must stay out of the process.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "winsys/cpl.h"

namespace {

// Lists the shared objects loaded at the moment of the call, so calling it after a message shows
// what the module pulled in. The lambda captures nothing because dl_iterate_phdr takes a plain
// function pointer; it reaches the vector through the data argument.
std::vector<std::string> loadedObjects() {
  std::vector<std::string> names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
        // Zero keeps the iteration going; another value would end it at this object.
        return 0;
      },
      &names);
  return names;
}

// Loads the module once for the suite, so whatever it remembers between messages carries over to
// the next test. RTLD_NOW makes an unresolved function fail at load and not in the middle of a
// later call.
class CplModule : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    handle_ = ::dlopen(PRIORITY_CPL_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << ::dlerror();
    applet_ = reinterpret_cast<winsys::CplAppletProc>(::dlsym(handle_, "CPlApplet"));
    ASSERT_NE(applet_, nullptr);
  }
  static inline void* handle_ = nullptr;
  static inline winsys::CplAppletProc applet_ = nullptr;
};

TEST_F(CplModule, AnswersTheControlPanelsQuestions) {
  EXPECT_EQ(applet_(0, winsys::CPL_INIT, 0, 0), 1);
  EXPECT_EQ(applet_(0, winsys::CPL_GETCOUNT, 0, 0), 1);
  // Filled with 7 so that a member left unwritten is noticed, including lData, whose expected
  // value is 0.
  winsys::CplInfo info{7, 7, 7, 7};
  EXPECT_EQ(applet_(0, winsys::CPL_INQUIRE, 0, reinterpret_cast<std::intptr_t>(&info)), 0);
  EXPECT_EQ(info.idIcon, 129);
  EXPECT_EQ(info.idName, 10001);
  EXPECT_EQ(info.idInfo, 2);
  EXPECT_EQ(info.lData, 0);
}

TEST_F(CplModule, AStartParameterIsStoredNotStarted) {
  EXPECT_EQ(applet_(0, winsys::CPL_STARTWPARMS, 0, reinterpret_cast<std::intptr_t>("10.0.0.5")), 0);
}

// Storing 300 characters still answers 0. The limit of 255 shows only at the double click, which
// must print the message and return before the UI library is loaded.
TEST_F(CplModule, AStartParameterTooLongIsRefusedBeforeAnyWindow) {
  const std::string parameter(300, '1');
  EXPECT_EQ(applet_(0, winsys::CPL_STARTWPARMS, 0, reinterpret_cast<std::intptr_t>(parameter.c_str())), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(applet_(0, winsys::CPL_DBLCLK, 0, 0), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "priority.cpl: the start parameter is longer than 255 characters\n");
  for (const std::string& name : loadedObjects()) EXPECT_EQ(name.find("priority-ui"), std::string::npos) << name;
}

TEST_F(CplModule, OtherMessagesReturnZero) {
  for (std::uint32_t message : {winsys::CPL_SELECT, winsys::CPL_STOP, winsys::CPL_EXIT, winsys::CPL_NEWINQUIRE, 200u})
    EXPECT_EQ(applet_(0, message, 0, 0), 0) << message;
}

TEST_F(CplModule, ExportsTheEntryPointsAndLeavesQtUnloaded) {
  EXPECT_NE(::dlsym(handle_, "MainEntry"), nullptr);
  // The mangled name of targetAddress() in an unnamed namespace: an internal function must not be
  // found among the exports.
  EXPECT_EQ(::dlsym(handle_, "_ZN12_GLOBAL__N_113targetAddressEv"), nullptr);
  for (const std::string& name : loadedObjects()) {
    EXPECT_EQ(name.find("libQt6"), std::string::npos) << name;
    EXPECT_EQ(name.find("priority-ui"), std::string::npos) << name;
  }
}

}  // namespace
