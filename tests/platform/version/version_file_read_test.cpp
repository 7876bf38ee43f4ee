// Reading a program file's version resource looks only at the headers and
// the resource, never at the whole file, and gives what reading the file's
// bytes in memory gives, also for damaged copies.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "temp_dir.h"
#include "winsys/version_info.h"

namespace {

using namespace winsys;
namespace fs = std::filesystem;

std::vector<std::uint8_t> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::vector<std::uint8_t>& bytes, std::size_t count) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(count));
}

// Bytes this process has read through read(2) and pread(2) so far.
std::uint64_t bytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string field;
  std::uint64_t value = 0;
  while (io >> field >> value) {
    if (field == "rchar:") return value;
  }
  return 0;
}

fs::path ownProgram() { return fs::read_symlink("/proc/self/exe"); }

TEST(VersionFileRead, ReadsOnlyWhatTheResourceNeedsOfALargeProgram) {
  const fs::path program = ownProgram();
  const std::uint64_t programSize = fs::file_size(program);
  ASSERT_GT(programSize, 1024u * 1024u) << "the test program with its debug information";
  std::vector<std::uint8_t> block;
  std::string error;
  const std::uint64_t before = bytesReadSoFar();
  ASSERT_EQ(readVersionBlock(program, &block, &error), ERROR_SUCCESS) << error;
  const std::uint64_t read = bytesReadSoFar() - before;
  EXPECT_FALSE(block.empty());
  // The ELF header, the section table, the section names and the section:
  // a few pages, not the program's megabytes.
  EXPECT_LT(read, 64u * 1024u) << "of " << programSize << " bytes";
}

struct FileCase {
  const char* what;
  fs::path file;
};

class SameAsInMemory : public ::testing::TestWithParam<FileCase> {};

// The lengths a file is cut to: every one of a small file; of a large one
// the headers' lengths, lengths spread over the file, and lengths at its end,
// where an ELF file keeps its section table.
std::vector<std::size_t> cutLengths(std::size_t size) {
  std::vector<std::size_t> lengths;
  if (size <= 65536) {
    for (std::size_t length = 0; length <= size; ++length) lengths.push_back(length);
    return lengths;
  }
  lengths = {0, 1, 3, 4, 5, 6, 51, 52, 63, 64, 4096};
  for (std::size_t i = 1; i < 16; ++i) lengths.push_back(size / 16 * i);
  for (std::size_t back = 0; back <= 4096; back += 256) lengths.push_back(size - back);
  return lengths;
}

// The status, the reason and the block match the in-memory read of the
// same bytes.
TEST_P(SameAsInMemory, ForEveryTruncation) {
  const std::vector<std::uint8_t> whole = readAll(GetParam().file);
  ASSERT_FALSE(whole.empty());
  halvane::test::TempDir dir("version");
  const fs::path copy = dir.path() / "copy.bin";
  for (std::size_t length : cutLengths(whole.size())) {
    writeAll(copy, whole, length);
    std::vector<std::uint8_t> fromFile, fromMemory;
    std::string fileError, memoryError;
    const Win32Error fileStatus = readVersionBlock(copy, &fromFile, &fileError);
    const Win32Error memoryStatus =
        extractVersionBlock(std::span<const std::uint8_t>(whole.data(), length), &fromMemory, &memoryError);
    ASSERT_EQ(fileStatus, memoryStatus) << GetParam().what << " cut at " << length << ": " << fileError;
    ASSERT_EQ(fromFile, fromMemory) << GetParam().what << " cut at " << length;
    if (fileStatus != ERROR_SUCCESS) {
      ASSERT_EQ(fileError, copy.string() + ": " + memoryError) << GetParam().what << " cut at " << length;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SameAsInMemory,
                         ::testing::Values(FileCase{"a PE32 program", fs::path(HALVANE_PE_FIXTURES) / "pe32_040904E4.exe"},
                                           FileCase{"a PE32+ library", fs::path(HALVANE_PE_FIXTURES) / "pe32plus_040904E4.dll"},
                                           FileCase{"our own ELF program", ownProgram()}));

TEST(VersionFileRead, AFolderIsNoProgramFile) {
  halvane::test::TempDir dir("version");
  std::vector<std::uint8_t> block;
  std::string error;
  EXPECT_EQ(readVersionBlock(dir.path(), &block, &error), ERROR_ACCESS_DENIED);
  EXPECT_NE(error.find(dir.path().string()), std::string::npos) << error;
}

}  // namespace
