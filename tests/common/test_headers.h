// The headers nearly every test file includes, precompiled once for all test
// programs (tests/CMakeLists.txt): GoogleTest, the standard headers the
// libraries share, and the few more the tests use. System headers only: the
// package's own change too often to sit under every test file.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>

#include "../../common/precompiled/standard_headers.h"
