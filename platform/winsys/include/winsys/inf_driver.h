// What a driver's INF file says about installing it: its Version, the
// models its Manufacturer section lists with their hardware ids, and for one
// model the install section with its CopyFiles, AddReg and (in the
// ".Services" section) AddService directives, with DestinationDirs,
// SourceDisksNames and SourceDisksFiles resolved.
//
// Decorated sections are taken as the NT family on x86 reads them: a models
// section "Maker.NTx86" or "Maker.NT" (named by the Manufacturer line's
// decorations), an install section "Install.NTx86", "Install.NT" before the
// plain one, "SourceDisksNames.x86" before the plain one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "winsys/inf_file.h"
#include "winsys/registry.h"
#include "winsys/services.h"

namespace winsys {

struct InfVersion {
  std::string signature;  // "$Windows NT$", "$Chicago$"
  std::string className;  // Class
  std::string classGuid;  // ClassGUID
  std::string provider;
  std::string driverDate;     // from DriverVer
  std::string driverVersion;  // from DriverVer
};

struct InfModel {
  std::string manufacturer;
  std::string description;
  std::string installSection;            // as the models line names it, undecorated
  std::vector<std::string> hardwareIds;  // the hardware id first, then the compatible ids
  int lineNumber = 0;
};

// The folders files go to, by directory id: 10 the Windows directory, 11 the
// system directory, 12 its Drivers folder, 17 the INF folder, 18 the help
// folder, 20 the fonts, 24 the system drive's root, 01 the INF's own folder;
// an optional subfolder follows.
struct InfDirectories {
  std::string windowsDir;  // C:\WINNT
  std::string systemDir;   // C:\WINNT\system32
  std::string infDir;      // the folder of the INF file (Windows path)
  // The Windows path of a directory id and subfolder; nothing for an id this
  // reader does not know.
  std::optional<std::string> resolve(int dirId, std::string_view subfolder = {}) const;
  // Replaces %N% directory ids in text ("%12%\x.sys"); false for an unknown id.
  bool expand(std::string_view text, std::string* out) const;
};

struct InfFileCopy {
  std::string sourcePath;       // Windows path of the file on the source disk
  std::string destinationPath;  // Windows path of the copy
  int lineNumber = 0;
};

// One AddReg line. HKR entries have `root` 0: the installer gives them the
// device's driver key.
struct InfRegEntry {
  HKEY root = 0;
  std::string subKey;
  std::string valueName;
  std::uint32_t flags = 0;
  bool keyOnly = false;    // FLG_ADDREG_KEYONLY: only the key is made
  bool noClobber = false;  // FLG_ADDREG_NOCLOBBER: an existing value stays
  std::uint32_t type = REG_SZ;
  std::vector<std::uint8_t> data;
  int lineNumber = 0;
};

struct InfServiceInstall {
  std::string name;
  bool functionDriver = false;  // SPSVCINST_ASSOCSERVICE: the device's Service value
  ServiceConfig config;
  std::vector<InfRegEntry> addReg;  // relative to the service's key
  int lineNumber = 0;
};

struct InfInstallPlan {
  std::string section;  // the install section as found, decorated
  std::vector<InfFileCopy> copies;
  std::vector<InfRegEntry> addReg;
  std::vector<InfServiceInstall> services;
};

InfVersion infVersion(const InfFile& inf);
// Every model of every manufacturer, in file order. A Manufacturer line that
// names a models section the file lacks is an error naming its line.
std::optional<std::vector<InfModel>> infModels(const InfFile& inf, InfError* error);
// The first model one of whose ids equals `id` (case ignored).
std::optional<InfModel> findInfModel(const std::vector<InfModel>& models, std::string_view id);
// Reads the install section of `model` with everything it names. Missing
// sections, unknown directory ids, bad flags or numbers: an error with the
// line.
std::optional<InfInstallPlan> infInstallPlan(const InfFile& inf, const InfModel& model,
                                             const InfDirectories& directories, InfError* error);

}  // namespace winsys
