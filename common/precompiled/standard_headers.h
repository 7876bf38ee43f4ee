// The standard headers the package's libraries include most, precompiled
// once per build (cmake/BuildSpeed.cmake): they are nineteen parts in twenty
// of what a library file's compiler reads. System headers only, so that a
// change to one of the package's own headers rebuilds only its includers.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>
