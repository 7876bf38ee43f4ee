// The script commands for files, folders, links, version information and the
// folder browser: FILE_MOVE, FILE_COPY, FILE_REN, FILE_DEL, FILE_MKDIR,
// FILE_EXISTS, FILE_DIREXISTS, LINK, FILE_INFO and ASK_FOR_DIR.
//
// The shell does the work (through Kel_API1): it shows its own progress,
// questions and errors, and the script never learns how a copy, move, rename
// or delete went. What a script can test is the existence commands'
// ErrorFlag, which is true when the thing is missing. Paths are expanded
// (special-folder identifiers); flag words and the folder browser's prompt
// are not.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "commands/file_name_parts.h"
#include "commands/file_operation_flags.h"
#include "commands/kel_api.h"
#include "engine/command_table.h"
#include "engine/tf_tarvex.h"
#include "winsys/shell_link.h"

namespace tarvex {
namespace {

std::string expandedParam(TF_Tarvex& form, std::size_t index) {
  return form.ExpandFolderIds(form.CommandParams[index]);
}

// The flag words from CommandParams[first] on; none give 0. Nothing, after
// the fatal error, when they could not be read.
std::optional<std::uint16_t> readFlagWords(TF_Tarvex& form, std::size_t first) {
  try {
    if (form.CommandParams.size() <= first) return std::uint16_t{0};
    return fileOperationFlags(std::span<const std::string>(form.CommandParams).subspan(first));
  } catch (...) {
    form.ErrorText = "Unable to get FILE operation flags";
    form.FatalError();
    return std::nullopt;
  }
}

// Makes the folder a move or copy goes to. A destination with an extension
// names a file, whose folder is made; one without names a folder (so
// C:\Tools\Setup is a folder). Whether it worked is not looked at: the shell
// reports a folder it cannot use.
// MakeDirectoryPath leaves a folder that exists alone.
void makeDestinationDirectory(TF_Tarvex& form, const std::string& destination) {
  const std::string_view directory =
      fileExtension(destination).empty() ? std::string_view(destination) : fileDirectoryPart(destination);
  if (!directory.empty()) form.Kel_API1().MakeDirectoryPath(directory);
}

enum class MoveOrCopy { Move, Copy };

// FILE_MOVE,source,destination[,flag words...] and FILE_COPY alike.
void moveOrCopy(TF_Tarvex& form, MoveOrCopy what) {
  if (!form.CheckParams(form.CurrentKeyword, -2)) return;
  const std::string source = expandedParam(form, 0);
  const std::string destination = expandedParam(form, 1);
  if (!form.NamesAllowed({source, destination}) || !form.MatchesAllowed(source)) return;
  const std::optional<std::uint16_t> flags = readFlagWords(form, 2);
  if (!flags) return;
  makeDestinationDirectory(form, destination);
  if (what == MoveOrCopy::Move)
    form.Kel_API1().MoveFiles(source, *flags, destination);
  else
    form.Kel_API1().CopyFiles(source, *flags, destination);
  form.NextLine();
}

void Cmd_FILE_MOVE(TF_Tarvex& form) { moveOrCopy(form, MoveOrCopy::Move); }

void Cmd_FILE_COPY(TF_Tarvex& form) { moveOrCopy(form, MoveOrCopy::Copy); }

// FILE_REN,source,new name[,flag words...]: no folder is made.
void Cmd_FILE_REN(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -2)) return;
  const std::string source = expandedParam(form, 0);
  const std::string newName = expandedParam(form, 1);
  // A bare new name stays in the source's folder.
  const bool bareName = newName.find_first_of("\\/:") == std::string::npos;
  if (!form.NamesAllowed({source}) || (!bareName && !form.NamesAllowed({newName})) || !form.MatchesAllowed(source))
    return;
  const std::optional<std::uint16_t> flags = readFlagWords(form, 2);
  if (!flags) return;
  form.Kel_API1().RenameFiles(source, *flags, newName);
  form.NextLine();
}

// FILE_DEL,source[,flag words...]: to the recycle bin with ALLOWUNDO, gone
// for good without it.
void Cmd_FILE_DEL(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  const std::string source = expandedParam(form, 0);
  if (!form.NamesAllowed({source}) || !form.MatchesAllowed(source)) return;
  const std::optional<std::uint16_t> flags = readFlagWords(form, 1);
  if (!flags) return;
  form.Kel_API1().DeleteFiles(source, *flags);
  form.NextLine();
}

// FILE_MKDIR,directory: makes it with its parents; fatal when it is still
// missing afterwards (an empty name is fatal without a message of its own).
void Cmd_FILE_MKDIR(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const std::string path = expandedParam(form, 0);
  if (!form.NamesAllowed({path})) return;
  if (!form.Kel_API1().MakeDirectoryPath(path)) {
    form.FatalError();
    return;
  }
  if (!form.DirectoryExists(path)) {
    form.ErrorText = "Directory creation failed";
    form.FatalError();
    return;
  }
  form.NextLine();
}

// FILE_EXISTS,file: ErrorFlag when the first entry found for the name (a
// wildcard pattern too) is not a file, or there is none.
void Cmd_FILE_EXISTS(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const std::string name = expandedParam(form, 0);
  if (!form.NamesAllowed({name}) || !form.MatchesAllowed(name)) return;
  form.ErrorFlag = !form.FileExists(name);
  form.NextLine();
}

// FILE_DIREXISTS,directory: ErrorFlag unless the name is an existing folder.
void Cmd_FILE_DIREXISTS(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  const std::string name = expandedParam(form, 0);
  if (!form.NamesAllowed({name})) return;
  form.ErrorFlag = !form.DirectoryExists(name);
  form.NextLine();
}

// LINK,target,link file: writes the shortcut (".lnk" appended unless the
// name ends in it) and checks that it is there.
void Cmd_LINK(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 2)) return;
  const std::string target = expandedParam(form, 0);
  const std::string linkFile = expandedParam(form, 1);
  if (!form.NamesAllowed({target, winsys::linkFileName(linkFile)})) return;
  form.Kel_API1().CreateLink(target, linkFile);
  if (!form.FileExists(winsys::linkFileName(linkFile))) {
    form.ErrorText = "Link creation failed";
    form.FatalError();
    return;
  }
  form.NextLine();
}

// FILE_INFO,file: the file's version information into the File_ variables.
// A name that is not an existing file describes the program's own file.
void Cmd_FILE_INFO(TF_Tarvex& form) {
  if (!form.CheckParams(form.CurrentKeyword, 1)) return;
  TKel_API& kel = form.Kel_API1();
  const std::string name = expandedParam(form, 0);
  if (!form.NamesAllowed({name})) return;
  kel.setFile_Filename(name);
  for (const FileVariable& variable : kFileVariables) form.SetVariable(variable.name, (kel.*variable.property)());
  form.NextLine();
}

// ASK_FOR_DIR,line[,line...]: the folder browser, rooted at the drives, its
// prompt the lines each ended by a CR. USERDIR := the folder (a drive root
// as "D:"), or an empty text and ErrorFlag after a cancel.
void Cmd_ASK_FOR_DIR(TF_Tarvex& form) {
  form.ErrorFlag = false;
  if (!form.CheckParams(form.CurrentKeyword, -1)) return;
  TKel_API& kel = form.Kel_API1();
  // One browse only: the next use of Root (the start-up reads) shows nothing.
  const auto endBrowse = [&kel] {
    kel.setShowBox(false);
    kel.setOptions(0);
  };
  try {
    std::string title;
    for (const std::string& line : form.CommandParams) {
      title += line;
      title += '\r';
    }
    kel.setTitle(std::move(title));
    kel.setShowBox(true);
    kel.setOptions(bfDirectoriesOnly);
    kel.setRoot(TRootID::idDrives);
    if (kel.Path().size() == 3) kel.setPath(kel.Path().substr(0, 2));
    form.SetVariable("USERDIR", kel.Path());
    if (kel.Path().empty()) form.ErrorFlag = true;
  } catch (...) {
    endBrowse();
    form.FatalError();
    return;
  }
  endBrowse();
  form.NextLine();
}

constexpr CommandBinding kFileCommands[] = {
    {"FILE_MOVE", &Cmd_FILE_MOVE},
    {"FILE_COPY", &Cmd_FILE_COPY},
    {"FILE_REN", &Cmd_FILE_REN},
    {"FILE_DEL", &Cmd_FILE_DEL},
    {"FILE_MKDIR", &Cmd_FILE_MKDIR},
    {"FILE_EXISTS", &Cmd_FILE_EXISTS},
    {"FILE_DIREXISTS", &Cmd_FILE_DIREXISTS},
    {"LINK", &Cmd_LINK},
    {"FILE_INFO", &Cmd_FILE_INFO},
    {"ASK_FOR_DIR", &Cmd_ASK_FOR_DIR},
};

}  // namespace

CommandFamily fileCommandFamily() { return kFileCommands; }

}  // namespace tarvex
