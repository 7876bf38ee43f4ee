// CommandTable: the 81 keywords in their fixed order, and the binding of
// each position to its handler.
//
// Handlers come in families: the engine's own (flow control, variables, the
// run loop, the log) and one family per command library in tarvex/commands.
// A family is a table of keyword and handler; command_families.cpp lists the
// families the program has. A position without a handler runs a handler that
// reports the command as not available yet.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/text_rules.h"

namespace tarvex {

class TF_Tarvex;

inline constexpr std::size_t kCommandCount = 81;

inline constexpr std::array<std::string_view, kCommandCount> kCommandKeywords = {
    ":",              "START",          "WAIT",           "SEND",          "DELAY",
    "ONERROR",        "MSGBOX",         "FILE_MOVE",      "FILE_COPY",     "FILE_REN",
    "FILE_DEL",       "GOTO",           "RUNW",           "REG_SET_ROOT",  "REG_KEY_DEL",
    "REG_KEY_EXIST",  "REG_KEY_CREATE", "REG_KEY_OPEN",   "REG_VAL_DEL",   "REG_VAL_EXIST",
    "REG_VAL_WRITE",  "REG_VAL_READ",   "CLOSE",          "#",             "EQUAL",
    "RUNONCE",        "WHILE",          "ACTIVATE",       "LOG",           "NOLOG",
    "DEBUG",          "NODEBUG",        "REMOVEPCIBOARD", "EXIT",          "FINDSTRING",
    "LOGOUT",         "ENDWINDOWS",     "INI_KEY_READ",   "INI_KEY_WRITE", "INI_KEY_DEL",
    "INI_SEC_DEL",    "FILE_MKDIR",     "FILE_EXISTS",    "FILE_DIREXISTS", "MSG_START",
    "MSG_STOP",       "CHK_LOC",        "ONGOOD",         "ASK_FOR_DIR",   "OUT_FILE",
    "OUT_ADD",        "OUT_SAVE",       "FILE_INFO",      "ON_TIMEOUT",    "ON_NO_TIMEOUT",
    "ON_EXISTS",      "ON_NOT_EXISTS",  "ON_FOUND",       "ON_NOT_FOUND",  "ON_EQUAL",
    "ON_NOT_EQUAL",   "INTERNAL_TESTS", "INCLUDE",        "BOARD_EXISTS",  "BOARD_INFO",
    "CASE_GOTO",      "LINK",           "GRADIENT",       "NET_CONNECT",   "NET_DISCONNECT",
    "RANDOM_STRING",  "SOUND",          "REPLACELINE",    "INC",           "DEC",
    "MSG_USER_WAIT",  "MSG_WAIT",       "PICTURE",        "TIMING_RUN",    "TIMING_WAIT",
    "TIME"};

// A handler runs one command of the current line on the main form.
using CommandHandler = void (*)(TF_Tarvex&);

struct CommandBinding {
  std::string_view keyword;
  CommandHandler handler;
};
using CommandFamily = std::span<const CommandBinding>;

// Every family of the program, the engine's first. A later family may not
// bind a keyword that an earlier one bound.
std::vector<CommandFamily> commandFamilies();

// The engine's own handlers (this folder).
CommandFamily engineCommandFamily();
// The command libraries (tarvex/commands).
CommandFamily fileCommandFamily();       // files, folders, links, version info, folder browser
CommandFamily registryCommandFamily();   // registry keys and values, run-once entries
CommandFamily iniCommandFamily();        // INI files
CommandFamily textCommandFamily();       // report files and strings
CommandFamily boardCommandFamily();      // PCI boards and the driver that lists them
CommandFamily screenCommandFamily();     // background, gradient, banner and picture
CommandFamily messageCommandFamily();    // message box, timed message and timed prompt
CommandFamily windowCommandFamily();     // window waits, activation, close and keystrokes
CommandFamily programCommandFamily();    // program start and run, language test, sounds
CommandFamily networkCommandFamily();    // network drives
CommandFamily sessionCommandFamily();    // log-off, restart and shut down of the session

class CommandTable {
 public:
  // Builds the table and binds the handlers of `families`. A binding whose
  // keyword is not in the table, or that binds a keyword twice, is a
  // programming error reported by std::logic_error.
  CommandTable(const CaseFold& fold, const std::vector<CommandFamily>& families);

  // Position of the keyword (any case, first match), or -1.
  int find(std::string_view keyword) const;
  std::string_view keyword(std::size_t position) const { return kCommandKeywords[position]; }
  // The handler at a position; nullptr when no family brought one yet.
  CommandHandler handler(std::size_t position) const { return handlers_[position]; }

 private:
  const CaseFold& fold_;
  std::unordered_map<std::string, int> positions_;  // upper-cased keyword to position
  std::array<CommandHandler, kCommandCount> handlers_{};
};

}  // namespace tarvex
