// The flag words of FILE_MOVE, FILE_COPY, FILE_REN and FILE_DEL and the
// shell's FOF_ flag each one sets.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarvex {

struct FileOperationFlagWord {
  std::string_view word;  // as the script writes it: upper case only
  std::uint16_t flag;
};

// The ten words; FOF_WANTMAPPINGHANDLE (32) has none.
extern const std::span<const FileOperationFlagWord> kFileOperationFlagWords;

// The flag set of `words`: each word that matches a table word exactly (case
// included) adds its flag; any other word is ignored without a message, and a
// word given twice counts once. No words give 0.
std::uint16_t fileOperationFlags(std::span<const std::string> words);

}  // namespace tarvex
