/*
 * Turns a script's flag words into one FOF_ bit set by looking each up in a constant table, which
 * other code can read through a span.
 */
#include "commands/file_operation_flags.h"

#include "winsys/shell_fileop.h"

namespace tarvex {
namespace {

constexpr FileOperationFlagWord kWords[] = {
    {"MULTIDESTFILES", winsys::FOF_MULTIDESTFILES},
    {"CONFIRMMOUSE", winsys::FOF_CONFIRMMOUSE},
    {"SILENT", winsys::FOF_SILENT},
    {"RENAMEONCOLLISION", winsys::FOF_RENAMEONCOLLISION},
    {"NOCONFIRMATION", winsys::FOF_NOCONFIRMATION},
    {"ALLOWUNDO", winsys::FOF_ALLOWUNDO},
    {"FILESONLY", winsys::FOF_FILESONLY},
    {"SIMPLEPROGRESS", winsys::FOF_SIMPLEPROGRESS},
    {"NOCONFIRMMKDIR", winsys::FOF_NOCONFIRMMKDIR},
    {"NOERRORUI", winsys::FOF_NOERRORUI},
};

}  // namespace

// The span only points at kWords, whose static storage keeps it valid for the whole run.
const std::span<const FileOperationFlagWord> kFileOperationFlagWords = kWords;

std::uint16_t fileOperationFlags(std::span<const std::string> words) {
  std::uint16_t flags = 0;
  for (const std::string& word : words) {
    for (const FileOperationFlagWord& entry : kWords) {
      if (word == entry.word) {
        // Or-ing, unlike adding, lets a repeated word leave the set unchanged: SILENT,
        // NOCONFIRMATION, SILENT gives 4 | 16 | 4 = 20. The operands promote to int, hence the
        // cast.
        flags = static_cast<std::uint16_t>(flags | entry.flag);
        break;
      }
    }
  }
  return flags;
}

}  // namespace tarvex
