// The fixed tables of TKel_API: the special-folder identifiers with their
// CSIDL values, the texts of the version resource's fixed fields, and the
// date-time text.
#include <cstdio>

#include "commands/kel_api.h"

namespace tarvex {

// Holds the lookup data and text formatting behind TKel_API's folder ids and file properties. The
// folder table is indexed by enumerator value, so its rows must stay in TRootID order. The version
// reader passes a file's fixed fields through the formatters below and stores the returned texts.
// The formatters keep no state, and codes without a text of their own become "Unknown".
const std::array<RootIdEntry, kRootIdCount> kRootIds = {{
    {TRootID::idDesktop, "idDesktop", 0},
    {TRootID::idDesktopExpanded, "idDesktopExpanded", 1},
    {TRootID::idPrograms, "idPrograms", 2},
    {TRootID::idControlPanel, "idControlPanel", 3},
    {TRootID::idPrinters, "idPrinters", 4},
    {TRootID::idPersonal, "idPersonal", 5},
    {TRootID::idFavorites, "idFavorites", 6},
    {TRootID::idStartup, "idStartup", 7},
    {TRootID::idRecent, "idRecent", 8},
    {TRootID::idSendTo, "idSendTo", 9},
    {TRootID::idRecycleBin, "idRecycleBin", 10},
    {TRootID::idStartMenu, "idStartMenu", 11},
    {TRootID::idDesktopDirectory, "idDesktopDirectory", 16},
    {TRootID::idDrives, "idDrives", 17},
    {TRootID::idNetwork, "idNetwork", 18},
    {TRootID::idNetHood, "idNetHood", 19},
    {TRootID::idFonts, "idFonts", 20},
    {TRootID::idTemplates, "idTemplates", 21},
    {TRootID::idCmnStartMenu, "idCmnStartMenu", 22},
    {TRootID::idCmnPrograms, "idCmnPrograms", 23},
    {TRootID::idCmnStartup, "idCmnStartup", 24},
    {TRootID::idCmnDesktopDirectory, "idCmnDesktopDirectory", 25},
    {TRootID::idAppData, "idAppData", 26},
    {TRootID::idPrintHood, "idPrintHood", 27},
    {TRootID::idALTSTARTUP, "idALTSTARTUP", 29},
    {TRootID::idCmnALTSTARTUP, "idCmnALTSTARTUP", 30},
    {TRootID::idCmnFAVORITES, "idCmnFAVORITES", 31},
    {TRootID::idINTERNET_CACHE, "idINTERNET_CACHE", 32},
    {TRootID::idCOOKIES, "idCOOKIES", 33},
    {TRootID::idHISTORY, "idHISTORY", 34},
}};

// The id is a row number, not a CSIDL: row 12 holds 16, because the CSIDL values skip 12 to 15. A
// negative id turns into a huge index in the cast, so the one comparison rejects both ends with
// -1.
int csidlOf(TRootID id) {
  const auto index = static_cast<std::size_t>(id);
  return index < kRootIds.size() ? kRootIds[index].csidl : -1;
}

// The size is written out, so a new row needs a higher count to compile, while a removed row with
// the count unchanged leaves an empty one at the end.
const std::array<FileVariable, 19> kFileVariables = {{
    {"File_Filename", &TKel_API::File_Filename},
    {"File_Major", &TKel_API::File_Major},
    {"File_Minor", &TKel_API::File_Minor},
    {"File_Release", &TKel_API::File_Release},
    {"File_Build", &TKel_API::File_Build},
    {"File_Version", &TKel_API::File_Version},
    {"File_ProductVersion", &TKel_API::File_ProductVersion},
    {"File_OS", &TKel_API::File_OS},
    {"File_FileType", &TKel_API::File_FileType},
    {"File_Comments", &TKel_API::File_Comments},
    {"File_CompanyName", &TKel_API::File_CompanyName},
    {"File_FileDescription", &TKel_API::File_FileDescription},
    {"File_InternalName", &TKel_API::File_InternalName},
    {"File_LegalCopyright", &TKel_API::File_LegalCopyright},
    {"File_LegalTradeMarks", &TKel_API::File_LegalTradeMarks},
    {"File_OriginalFileName", &TKel_API::File_OriginalFileName},
    {"File_PrivateBuild", &TKel_API::File_PrivateBuild},
    {"File_ProductName", &TKel_API::File_ProductName},
    {"File_SpecialBuild", &TKel_API::File_SpecialBuild},
}};

// Month first, 24-hour clock, whatever the locale. tm counts months from 0 and years from 1900, so
// tm_mon 0, tm_mday 5, tm_year 124 starts "01/05/2024".
std::string dateTimeText(const std::tm& when) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", when.tm_mon + 1, when.tm_mday,
                when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
  return text;
}

std::string shortFileVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                             std::uint16_t build) {
  const std::uint16_t parts[] = {major, minor, release, build};
  std::size_t count = 4;
  while (count > 2 && parts[count - 1] == 0) --count;
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += '.';
    text += std::to_string(parts[i]);
  }
  return text;
}

// Matches the whole value, not its bits: 0x10004 has its own text, but an unlisted combination
// such as 0x20003 gives "Unknown".
std::string fileOsText(std::uint32_t fileOS) {
  switch (fileOS) {
    case 0x1: return "Windows 3.xx";
    case 0x2: return "16-bit OS/2 Presentation Manager";
    case 0x3: return "32-bit OS/2 Presentation Manager";
    case 0x4: return "32-bit Windows";
    case 0x10000: return "MS-DOS";
    case 0x10001: return "Windows 3.xx with MS-DOS";
    case 0x10004: return "32-bit Windows with MS-DOS";
    case 0x20000: return "16-bit OS/2";
    case 0x20002: return "16-bit OS/2 with Presentation Manager";
    case 0x30000: return "32-bit OS/2";
    case 0x30003: return "32-bit OS/2 with Presentation Manager";
    case 0x40000: return "Windows NT";
    case 0x40004: return "Windows NT with 32 bit Windows";
    default: return "Unknown";
  }
}

// Code 6 has no case, so like 0 it gives "Unknown".
std::string fileTypeText(std::uint32_t fileType) {
  switch (fileType) {
    case 1: return "Application";
    case 2: return "Dynamic-Link Library";
    case 3: return "Device Driver";
    case 4: return "Font";
    case 5: return "Virtual Device Driver";
    case 7: return "Static-Link Library";
    default: return "Unknown";
  }
}

}  // namespace tarvex
