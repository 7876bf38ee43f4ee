// The system variables, created in their fixed order from the system
// information component, and the paths of the special-folder identifiers.
#include <array>
#include <string>

#include "engine/tf_tarvex.h"

namespace tarvex {

namespace {

struct ColourVariable {
  std::string_view name;
  std::string_view value;
};

// Each value is the colour's name as text, not a number.
constexpr std::array<ColourVariable, 16> kColourVariables = {{
    {"CL_BLACK", "clBlack"},   {"CL_MAROON", "clMaroon"}, {"CL_GREEN", "clGreen"},     {"CL_OLIVE", "clOlive"},
    {"CL_NAVY", "clNavy"},     {"CL_PURPLE", "clPurple"}, {"CL_TEAL", "clTeal"},       {"CL_GRAY", "clGray"},
    {"CL_SILVER", "clSilver"}, {"CL_RED", "clRed"},       {"CL_LIME", "clLime"},       {"CL_YELLOW", "clYellow"},
    {"CL_BLUE", "clBlue"},     {"CL_FUCHSIA", "clFuchsia"}, {"CL_AQUA", "clAqua"},     {"CL_WHITE", "clWhite"},
}};

// These variables start out empty; FillSystemVariables creates them so that the names exist before
// a script line runs.
constexpr std::array<std::string_view, 26> kPciVariables = {
    "PCI_VendorID",       "PCI_DeviceID",       "PCI_Command",          "PCI_Status",
    "PCI_RevisionID",     "PCI_tProgIf",        "PCI_SubClass",         "PCI_tBaseClass",
    "PCI_CacheLineSize",  "PCI_LatencyTimer",   "PCI_HeaderType",       "PCI_BIST",
    "PCI_BaseAddresses0", "PCI_BaseAddresses1", "PCI_BaseAddresses2",   "PCI_BaseAddresses3",
    "PCI_BaseAddresses4", "PCI_BaseAddresses5", "PCI_CardBusCISPtr",    "PCI_SubsystemVendorID",
    "PCI_SubsystemID",    "PCI_ROMBaseAddress", "PCI_InterruptLine",    "PCI_InterruptPin",
    "PCI_MinimumGrant",   "PCI_MaximumLatency"};

// The directory part of a file name, without a final separator except for
// a root ("C:\", "/").
std::string directoryOf(const std::string& fileName) {
  const std::size_t slash = fileName.find_last_of("\\/");
  // A bare file name, or one such as "C:tool.exe" without a separator, has no directory part and
  // gives an empty text.
  if (slash == std::string::npos) return std::string();
  std::string directory = fileName.substr(0, slash);
  if (directory.empty()) return fileName.substr(0, 1);                       // "/"
  if (directory.size() == 2 && directory[1] == ':') return directory + '\\';  // "C:\"
  return directory;
}

}  // namespace

// Stores one path per root identifier. The loop counter serves both as the TRootID and as the
// position in FolderIds, so both must keep the same numbering.
void TF_Tarvex::FillFolderIds() {
  TKel_API& kel = Kel_API1();
  kel.setShowBox(false);
  for (std::size_t i = 0; i < kRootIdCount; ++i) {
    // The root must be set before Path() is read, because Path() takes no argument and the same
    // object serves all identifiers.
    kel.setRoot(static_cast<TRootID>(i));
    FolderIds.setPath(i, kel.Path());
  }
}

void TF_Tarvex::FillFileVariables() {
  // The component read the program's own version information when it was
  // created.
  const TKel_API& kel = Kel_API1();
  // Each table entry pairs a variable name with a pointer to a TKel_API member function, called
  // here on the one shared object; a new file variable needs only a new entry.
  for (const FileVariable& variable : kFileVariables) SetVariable(variable.name, (kel.*variable.property)());
}

// Called from FormShow, after the file variables and before the script is loaded. The order of the
// calls matters in two places: OSVERSION comes before the values its reading fills, and
// LastSystemVariable is taken from the number of variables at that point.
void TF_Tarvex::FillSystemVariables() {
  TKel_API& kel = Kel_API1();
  // OSVERSION first: reading it fills the six that follow.
  SetVariable("OSVERSION", kel.OSVersion());
  SetVariable("OS_NAME", kel.OSName());
  SetVariable("OS_MAJORVERSION", kel.MajorVersion());
  SetVariable("OS_MINORVERSION", kel.MinorVersion());
  SetVariable("OS_BUILD", kel.BuildNumber());
  SetVariable("OS_CSD", kel.CSDVersion());
  SetVariable("OS_ID", kel.PlatformID());
  SetVariable("USERNAME", kel.UserName());
  SetVariable("COMPUTERNAME", kel.ComputerName());
  SetVariable("REG_USER_NAME", kel.RegUserName());
  SetVariable("REG_COMPANY_NAME", kel.RegCompanyName());
  SetVariable("WINDIR", kel.WindowsDirectory());
  SetVariable("SYSDIR", kel.SystemDirectory());
  SetVariable("CURDIR", kel.CurrentDirectory());
  SetVariable("TMPDIR", kel.TempPath());
  // For a program at "C:\Tools\tarvex.exe" this is "C:\Tools"; for "C:\tarvex.exe" it is "C:\",
  // with the separator kept.
  SetVariable("APPDIR", directoryOf(kel.programFileName()));
  SetVariable("USERDIR", "");
  SetVariable("NB_OF_PROC", std::to_string(kel.NumberOfProcessors()));
  // The type number is mapped to a name; 586, for example, becomes "PENTIUM". The other variables
  // here are set whatever the machine reports, but PROCESSOR can be missing.
  switch (kel.ProcessorType()) {
    case 386: SetVariable("PROCESSOR", "386"); break;
    case 486: SetVariable("PROCESSOR", "486"); break;
    case 586: SetVariable("PROCESSOR", "PENTIUM"); break;
    case 4000: SetVariable("PROCESSOR", "MIPS"); break;
    case 21064: SetVariable("PROCESSOR", "ALPHA"); break;
    default: break;  // any other type: no PROCESSOR variable
  }
  SetVariable("PROC_ARCHI", std::to_string(kel.ProcessorArchitecture()));
  SetVariable("PROC_LEVEL", std::to_string(kel.ProcessorLevel()));
  SetVariable("PROC_REV", std::to_string(kel.ProcessorRevision()));
  SetVariable("ACTIVE_PROC_MASK", std::to_string(kel.ActiveProcessorMask()));
  SetVariable("PAGESIZE", std::to_string(kel.PageSize()));
  SetVariable("ALLOC_GRANUL", std::to_string(kel.AllocationGranularity()));
  const std::string drives = kel.LogicalDrives();
  SetVariable("DRIVES", drives);
  // Takes the first CD-ROM drive in the order of DRIVES, and stays empty when there is none, so
  // the variable exists either way.
  std::string cdrom;
  for (char letter : drives) {
    if (kel.DriveType(letter) == static_cast<std::uint32_t>(winsys::DriveType::CdRom)) {
      cdrom.assign(1, letter);
      break;
    }
  }
  SetVariable("CDROM", cdrom);
  // INIVALUE, REGVALUE and ERRORNUM are created empty, so they exist before any command has run.
  SetVariable("INIVALUE", "");
  SetVariable("REGVALUE", "");
  SetVariable("ERRORNUM", "");
  const int now = SetVariable("NOW", NowText());
  // The text set above is only a first value; the callback lets NOW give the time at which it is
  // read. It captures this, so it must not be called after the object is gone.
  Variables.setDynamic(now, [this] { return NowText(); });
  SetVariable("NULL", "");
  for (const auto& colour : kColourVariables) SetVariable(colour.name, colour.value);
  for (std::string_view pci : kPciVariables) SetVariable(pci, "");
  // Taken before DELTA_TIME is created, which leaves that variable outside the range ending here.
  // A system variable added below this line would fall outside it too.
  LastSystemVariable = Variables.size() - 1;
  SetVariable("DELTA_TIME", "0");
}

}  // namespace tarvex
