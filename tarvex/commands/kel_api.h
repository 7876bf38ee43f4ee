// TKel_API: the system-information component of Tarvex (unit Kel_API). One
// instance, Kel_API1, lives on the main form for the whole run. It gathers
// the facts behind the system variables (names, directories, drives, the
// operating-system version, memory and processors, special folders) and the
// version information of any file.
//
// Properties are methods of the same names: "read" properties compute their
// value at each call, "stored" ones return a field set by an earlier step
// (OSVersion fills the OS ones, setting File_Filename the File_ ones).
// Nothing here throws: a failed system call gives an empty text or keeps
// the stored value.
//
// Text is bytes in the machine's code page.
#pragma once

#include <array>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "winsys/file_op_ui.h"
#include "winsys/host_info.h"
#include "winsys/machine.h"
#include "winsys/shell_fileop.h"
#include "winsys/ui_host.h"
#include "winsys/version_info.h"

namespace tarvex {

// The 30 special-folder identifiers, in their order. The enumerator's value
// is its position; csidlOf() gives the system folder (CSIDL) value.
enum class TRootID : int {
  idDesktop,
  idDesktopExpanded,
  idPrograms,
  idControlPanel,
  idPrinters,
  idPersonal,
  idFavorites,
  idStartup,
  idRecent,
  idSendTo,
  idRecycleBin,
  idStartMenu,
  idDesktopDirectory,
  idDrives,
  idNetwork,
  idNetHood,
  idFonts,
  idTemplates,
  idCmnStartMenu,
  idCmnPrograms,
  idCmnStartup,
  idCmnDesktopDirectory,
  idAppData,
  idPrintHood,
  idALTSTARTUP,
  idCmnALTSTARTUP,
  idCmnFAVORITES,
  idINTERNET_CACHE,
  idCOOKIES,
  idHISTORY,
};

struct RootIdEntry {
  TRootID id;
  std::string_view name;   // "idDesktop" as scripts write it
  int csidl;               // 0 for idDesktop, 16 for idDesktopDirectory ...
};
inline constexpr std::size_t kRootIdCount = 30;
// In TRootID order.
extern const std::array<RootIdEntry, kRootIdCount> kRootIds;
int csidlOf(TRootID id);

// Browse-info flags; TBrowseFlags is a set of them (bit-or of the values).
enum TBrowseFlag : std::uint32_t {
  bfDirectoriesOnly = 1,
  bfDomainOnly = 2,
  bfAncestors = 8,
  bfComputers = 4096,
  bfPrinters = 8192,
};
using TBrowseFlags = std::uint32_t;

// The date-time text of SystemTime, LocalTime and the variable NOW: the
// short date then the long time ("12/15/2026 14:05:09", month/day/year and
// a 24-hour clock).
std::string dateTimeText(const std::tm& when);

// What the component reads besides the machine. Empty members take the
// real host (the /proc readers, the system clock, the process's current
// directory).
struct KelApiEnvironment {
  std::shared_ptr<const winsys::HostInfo> hostInfo;
  std::function<std::chrono::system_clock::time_point()> clock;
  // The current directory as a Windows path when it lies on a drive,
  // else as the host path.
  std::function<std::string()> currentDirectory;
  // The program's own file on the host. Its version information is read
  // from there, not through the machine's name resolver, so that a script
  // confined to the drives still has the program's File_ values.
  std::filesystem::path programFile;
};

class TKel_API {
 public:
  // Create: `programFileName` is the program's own file (a Windows path on
  // one of the machine's drives, or a host path). The version information
  // of that file is read at once (File_Filename := programFileName).
  TKel_API(winsys::Machine& machine, winsys::UiHost& ui, std::string programFileName,
           KelApiEnvironment environment = {});
  TKel_API(const TKel_API&) = delete;
  TKel_API& operator=(const TKel_API&) = delete;
  ~TKel_API();

  // --- folder browser ----------------------------------------------------
  TRootID Root() const { return root_; }
  void setRoot(TRootID root);   // runs BrowseForFolder
  TBrowseFlags Options() const { return options_; }
  void setOptions(TBrowseFlags options) { options_ = options; }
  const std::string& Path() const { return path_; }
  void setPath(std::string path) { path_ = std::move(path); }
  const std::string& Title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  bool ShowBox() const { return showBox_; }
  void setShowBox(bool showBox) { showBox_ = showBox; }

  // Locates the special folder of Root; with ShowBox set, asks the user
  // through the UI host (rooted there, prompt Title, flags Options). Path
  // is the chosen or located folder, or empty.
  void BrowseForFolder();

  // --- names, directories, times, drives (read) ----------------------------
  std::string UserName() const;          // empty when longer than 20
  std::string ComputerName() const;      // empty when longer than 15
  std::string WindowsDirectory() const;
  std::string SystemDirectory() const;
  std::string SystemTime() const;        // UTC, dateTimeText form
  std::string LocalTime() const;
  std::string CurrentDirectory() const;
  std::string TempPath() const;          // without the final backslash
  std::string LogicalDrives() const;     // "ACDE"

  // GetDriveType code of letter + ":\" (0 unknown, 1 no root dir,
  // 2 removable, 3 fixed, 4 remote, 5 CD-ROM, 6 RAM disk).
  std::uint32_t DriveType(char letter) const;

  // --- operating system ----------------------------------------------------
  // "NT4 Version 4.0 (Build 1381: Service Pack 6)"; also stores the eight
  // properties below (the registered owner even when the version read fails).
  std::string OSVersion();
  const std::string& OSName() const { return osName_; }
  const std::string& MajorVersion() const { return majorVersion_; }
  const std::string& MinorVersion() const { return minorVersion_; }
  const std::string& BuildNumber() const { return buildNumber_; }
  const std::string& CSDVersion() const { return csdVersion_; }
  const std::string& PlatformID() const { return platformId_; }
  const std::string& RegUserName() const { return regUserName_; }
  const std::string& RegCompanyName() const { return regCompanyName_; }

  // --- memory (read; one memory-status call each; 32-bit, so figures from
  // 2 GB up read negative and from 4 GB up read -1) -------------------------
  std::int32_t dwMemoryLoad() const { return memoryField(1); }
  std::int32_t dwTotalPhys() const { return memoryField(2); }
  std::int32_t dwAvailPhys() const { return memoryField(3); }
  std::int32_t dwTotalPageFile() const { return memoryField(4); }
  std::int32_t dwAvailPageFile() const { return memoryField(5); }
  std::int32_t dwTotalVirtual() const { return memoryField(6); }
  std::int32_t dwAvailVirtual() const { return memoryField(7); }

  // --- version information of a file ---------------------------------------
  const std::string& File_Filename() const { return file_Filename_; }
  // A name that is not an existing file becomes the program's own file;
  // then ReadVersionInfo.
  void setFile_Filename(std::string fileName);
  // Assigns only the values the file supplies: the others keep what an
  // earlier file gave them.
  void ReadVersionInfo();
  const std::string& File_Major() const { return file_Major_; }
  const std::string& File_Minor() const { return file_Minor_; }
  const std::string& File_Release() const { return file_Release_; }
  const std::string& File_Build() const { return file_Build_; }
  const std::string& File_Version() const { return file_Version_; }
  const std::string& File_ProductVersion() const { return file_ProductVersion_; }
  const std::string& File_OS() const { return file_OS_; }
  const std::string& File_FileType() const { return file_FileType_; }
  const std::string& File_Comments() const { return file_Comments_; }
  const std::string& File_CompanyName() const { return file_CompanyName_; }
  const std::string& File_FileDescription() const { return file_FileDescription_; }
  const std::string& File_InternalName() const { return file_InternalName_; }
  const std::string& File_LegalCopyright() const { return file_LegalCopyright_; }
  const std::string& File_LegalTradeMarks() const { return file_LegalTradeMarks_; }
  const std::string& File_OriginalFileName() const { return file_OriginalFileName_; }
  const std::string& File_PrivateBuild() const { return file_PrivateBuild_; }
  const std::string& File_ProductName() const { return file_ProductName_; }
  const std::string& File_SpecialBuild() const { return file_SpecialBuild_; }

  // --- processors (read; one system-information call each) -----------------
  std::uint16_t ProcessorArchitecture() const { return processorField16(1); }
  std::uint16_t ProcessorLevel() const { return processorField16(2); }
  std::uint16_t ProcessorRevision() const { return processorField16(3); }
  std::int32_t PageSize() const { return processorField32(1); }
  std::int32_t ActiveProcessorMask() const { return processorField32(2); }
  std::int32_t NumberOfProcessors() const { return processorField32(3); }
  std::int32_t ProcessorType() const { return processorField32(4); }
  std::int32_t AllocationGranularity() const { return processorField32(5); }

  // --- shell file operations and links (kel_api_files.cpp) -----------------
  // One shell file operation each, on the calling thread, with `flags` the
  // FOF_ flag set. Progress, questions and errors go through FileOpUi(); the
  // result is only for callers that look (the script commands do not).
  winsys::FileOpResult MoveFiles(std::string_view source, std::uint16_t flags, std::string_view destination);
  winsys::FileOpResult CopyFiles(std::string_view source, std::uint16_t flags, std::string_view destination);
  winsys::FileOpResult RenameFiles(std::string_view source, std::uint16_t flags, std::string_view destination);
  winsys::FileOpResult DeleteFiles(std::string_view source, std::uint16_t flags);
  // Writes a shortcut to `target` (".lnk" appended unless the name has it,
  // a missing folder made with its parents), empty description, show command
  // 5. The result is only for callers that look.
  winsys::Win32Error CreateLink(std::string_view target, std::string_view linkFile);
  // Creates a directory and every missing parent (ForceDirectories). False
  // only for an empty path; whether the directories could be made is not
  // looked at: callers test for the directory afterwards.
  bool MakeDirectoryPath(std::string_view path);
  // The windows of the file operations: made on first use on the UI host,
  // progress on stderr. A caller may put another in place.
  winsys::FileOpUi& FileOpUi();
  void setFileOpUi(std::unique_ptr<winsys::FileOpUi> ui) { fileOpUi_ = std::move(ui); }

  // --- programs and sounds (kel_api_programs.cpp) --------------------------
  // The shell's open of a program or a document, with parameters, in a
  // directory (empty: the current one); the shell's result code (above 32
  // is success). The started program is not waited for.
  int ShellOpen(std::string_view file, std::string_view parameters, std::string_view directory);
  // Runs a command line (its program searched as the system searches it,
  // the program's own folder first), waits for its end and gives its exit
  // code; -1 when the process was not created. `programFound`, when given,
  // tells whether the search found a program for the line at all.
  int RunAndWait(std::string_view commandLine, bool* programFound = nullptr);
  // Starts playing a sound (an event alias of the user's scheme or a wave
  // file) and returns at once; the outcome is not examined.
  void PlaySoundFile(std::string_view name);

  // --- network drives (kel_api_network.cpp) --------------------------------
  // Connects the share to the drive as a remembered disk connection (restored
  // at the next log-on); true when the system reports success. The reason of
  // the last failure is in LastNetworkError().
  bool ConnectDrive(std::string_view remoteShare, std::string_view userName, std::string_view password,
                    std::string_view localDrive);
  // Cancels the connection of `letter` + ":", forced and forgotten; true on success.
  bool DisconnectDrive(char letter);
  const std::string& LastNetworkError() const { return lastNetworkError_; }

  // The program's own file as given to the constructor.
  const std::string& programFileName() const { return programFileName_; }

 private:
  std::int32_t memoryField(int index) const;
  std::uint16_t processorField16(int index) const;
  std::int32_t processorField32(int index) const;
  std::chrono::system_clock::time_point now() const;
  void readRegisteredOwner();
  // Whether a File_Filename text names an existing file, on the host or on
  // a network drive's share.
  bool isExistingFile(std::string_view fileName) const;
  // The version information of that file; nothing when it has none that
  // can be read.
  std::optional<winsys::VersionInfo> versionInfoOf(std::string_view fileName) const;
  winsys::FileOpResult runFileOperation(std::uint32_t function, std::string_view source, std::uint16_t flags,
                                        std::string_view destination);

  winsys::Machine& machine_;
  winsys::UiHost& ui_;
  std::string programFileName_;
  KelApiEnvironment env_;

  TRootID root_ = TRootID::idDesktopExpanded;
  TBrowseFlags options_ = 0;
  std::string path_;
  std::string title_;
  bool showBox_ = false;

  std::unique_ptr<winsys::FileOpUi> fileOpUi_;
  std::string lastNetworkError_;

  std::string osName_, majorVersion_, minorVersion_, buildNumber_, csdVersion_, platformId_;
  std::string regUserName_, regCompanyName_;

  std::string file_Filename_;
  std::string file_Major_, file_Minor_, file_Release_, file_Build_, file_Version_,
      file_ProductVersion_, file_OS_, file_FileType_;
  std::string file_Comments_, file_CompanyName_, file_FileDescription_, file_InternalName_,
      file_LegalCopyright_, file_LegalTradeMarks_, file_OriginalFileName_, file_PrivateBuild_,
      file_ProductName_, file_SpecialBuild_;
};

// The File_ variables of the scripts, in the order they are set (at start-up
// and by FILE_INFO), each with the component's property of the same name.
struct FileVariable {
  std::string_view name;
  const std::string& (TKel_API::*property)() const;
};
extern const std::array<FileVariable, 19> kFileVariables;

// What OSVersion makes of the system's version record: the stored texts and
// the whole text.
struct OsVersionTexts {
  std::string osName, majorVersion, minorVersion, buildNumber, csdVersion, platformId;
  std::string text;  // "NT4 Version 4.0 (Build 1381: Service Pack 6)"
};
OsVersionTexts describeOsVersion(const winsys::OsVersion& version);

// The short file version: the four parts joined by "." with trailing zero
// parts dropped while at least two remain (4.10.0.0 gives 4.10).
std::string shortFileVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                             std::uint16_t build);
// The texts of the fixed part's target-system and file-type fields.
std::string fileOsText(std::uint32_t fileOS);
std::string fileTypeText(std::uint32_t fileType);

}  // namespace tarvex
