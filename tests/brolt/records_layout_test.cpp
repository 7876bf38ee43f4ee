// The records as C and C++ callers see them, and the shared library's
// exported names.
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "brolt/brolt.h"

// Checks the binary contract that callers of the library depend on: record sizes and offsets,
// status values and exported names. The sizes come from a function compiled as C and are compared
// with fixed numbers and with what the C++ compiler sees. The library tests load the shared object
// anew for each test through the SharedLibrary fixture, then look names up with dlsym, read the
// ELF symbol table straight from the file, or call through the pointers found.
extern "C" size_t brolt_c_record_size(int which);

namespace {

TEST(RecordLayout, CAndCppAgreeOnEverySize) {
  // The position is the selector passed to brolt_c_record_size: entries 0 to 6 are sizes, 7 to 9
  // are member offsets. Entry 7, for instance, puts counters at byte 332 of the 348-byte
  // TrafficClassRecord. A new entry needs a matching case in the C file and a higher loop bound.
  const size_t expected[] = {60, 16, 348, 30, 362, 366, 548, 332, 524, 46};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], brolt_c_record_size(i)) << "entry " << i;
  EXPECT_EQ(sizeof(TrafficClassRecord), brolt_c_record_size(2));
  EXPECT_EQ(offsetof(TrafficClassFilter, u.ipx.secondary.destSocket), brolt_c_record_size(9));
}

TEST(RecordLayout, StatusCodesHaveTheirValues) {
  const BroltStatus codes[] = {BROLT_E_NOT_INITIALIZED, BROLT_E_SERVICE,      BROLT_E_INVALID_MODE,
                               BROLT_E_INVALID_FILTER,  BROLT_E_CLASS_EXISTS, BROLT_E_CLASS_NOT_FOUND,
                               BROLT_E_CLASS_FILTER_INVALID, BROLT_E_BUFFER_TOO_SMALL, BROLT_E_NO_MEMORY,
                               BROLT_E_NO_DEVICE, BROLT_E_UNSUPPORTED, BROLT_E_INVALID_ARGS};
  // The codes are consecutive in the order listed: BROLT_E_INVALID_MODE at index 2 is 0x0E000003,
  // and BROLT_E_INVALID_ARGS at index 11 is 0x0E00000C.
  for (std::uint32_t i = 0; i < 12; ++i) EXPECT_EQ(0x0E000001u + i, codes[i]);
  EXPECT_EQ(1u, FILTER_KIND_NODE);
  EXPECT_EQ(2u, FILTER_KIND_IP);
  EXPECT_EQ(3u, FILTER_KIND_IPX);
}

class SharedLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every function at load time, so an unresolved one fails here and not in
    // the middle of a test.
    handle = ::dlopen(BROLT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << ::dlerror();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when the assertion in SetUp failed, and then there is no
    // handle to close.
    if (handle) ::dlclose(handle);
  }
  void* handle = nullptr;
};

TEST_F(SharedLibrary, ExportsTheTenFunctionsByPlainName) {
  for (const char* name : {"BroltInit", "BroltInitEx", "BroltDeInit", "BroltAddTrafficClass",
                           "BroltRemoveTrafficClass", "BroltGetTrafficClassStats", "BroltEnumerateTrafficClasses",
                           "BroltEnumerateDevices", "BroltControlMode", "BroltRemoveAllClasses"})
    EXPECT_NE(nullptr, ::dlsym(handle, name)) << name;
}

// The defined global symbols of the library's dynamic symbol table, read
// from the ELF file itself.
std::set<std::string> definedDynamicSymbols(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // Opened at its end, the file tells its size through tellg(). A failed open gives -1, which
  // becomes an empty buffer and so an empty result.
  std::vector<char> file(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(file.data(), static_cast<std::streamsize>(file.size()));
  std::set<std::string> names;
  if (file.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64) return names;
  // Copies a section header out of the byte buffer, which avoids unaligned access. One that
  // reaches past the end of the file comes back zeroed, and its type then matches nothing below.
  auto section = [&](std::size_t index) {
    Elf64_Shdr s{};
    const std::size_t at = header.e_shoff + index * header.e_shentsize;
    if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
    return s;
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a dynamic symbol table, sh_link is the index of the string table holding its names.
    const Elf64_Shdr strings = section(symbols.sh_link);
    for (std::size_t at = symbols.sh_offset; at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size;
         at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, file.data() + at, sizeof sym);
      const int binding = ELF64_ST_BIND(sym.st_info);
      // Undefined entries are the library's imports. Weak definitions are kept with the global
      // ones because other modules can bind to them too.
      if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
      names.insert(std::string(file.data() + strings.sh_offset + sym.st_name));
    }
  }
  return names;
}

TEST_F(SharedLibrary, DefinesNoOtherDynamicSymbol) {
  const std::set<std::string> expected = {"BroltInit", "BroltInitEx", "BroltDeInit", "BroltAddTrafficClass",
                                          "BroltRemoveTrafficClass", "BroltGetTrafficClassStats",
                                          "BroltEnumerateTrafficClasses", "BroltEnumerateDevices",
                                          "BroltControlMode", "BroltRemoveAllClasses"};
  // Set equality works both ways: an extra export fails, and so does a missing one or a file that
  // could not be parsed.
  EXPECT_EQ(expected, definedDynamicSymbols(BROLT_LIBRARY_PATH));
}

TEST_F(SharedLibrary, ArgumentChecksWorkThroughTheLoadedLibrary) {
  using ControlMode = BroltStatus (*)(const char*, uint8_t);
  using Add = BroltStatus (*)(const char*, const TrafficClassFilter*, const ClassSettings*, const char*);
  auto controlMode = reinterpret_cast<ControlMode>(::dlsym(handle, "BroltControlMode"));
  auto add = reinterpret_cast<Add>(::dlsym(handle, "BroltAddTrafficClass"));
  ASSERT_TRUE(controlMode && add);
  // Mode 4 is refused although BroltInit was never called, so the mode check comes before the
  // connection check; the valid mode 1 then reaches the latter.
  EXPECT_EQ(BROLT_E_INVALID_MODE, controlMode("eth0", 4));
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, controlMode("eth0", 1));
  TrafficClassFilter filter{};
  filter.kind = FILTER_KIND_NODE;
  // With a valid filter kind, even a null device name gets as far as the missing connection.
  EXPECT_EQ(BROLT_E_NOT_INITIALIZED, add(nullptr, &filter, nullptr, "x"));
}

}  // namespace
