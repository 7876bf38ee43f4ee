// One model's install section read whole: the files it copies (with their
// source disks and destination folders), its registry entries and its
// services. Everything is checked here, before anything is installed.
#include <charconv>

#include "winsys/inf_driver.h"

namespace winsys {
namespace {

// AddReg flags.
constexpr std::uint32_t FLG_ADDREG_BINVALUETYPE = 0x00000001;
constexpr std::uint32_t FLG_ADDREG_NOCLOBBER = 0x00000002;
constexpr std::uint32_t FLG_ADDREG_KEYONLY = 0x00000010;
// The type is spread over the high 16 bits and bit 0, so both are compared together: DWORD
// (0x00010001) differs from MULTI_SZ (0x00010000) only in bit 0.
constexpr std::uint32_t FLG_ADDREG_TYPE_MASK = 0xFFFF0000 | FLG_ADDREG_BINVALUETYPE;
constexpr std::uint32_t FLG_ADDREG_TYPE_SZ = 0x00000000;
constexpr std::uint32_t FLG_ADDREG_TYPE_MULTI_SZ = 0x00010000;
constexpr std::uint32_t FLG_ADDREG_TYPE_EXPAND_SZ = 0x00020000;
constexpr std::uint32_t FLG_ADDREG_TYPE_BINARY = 0x00000001;
constexpr std::uint32_t FLG_ADDREG_TYPE_DWORD = 0x00010001;
constexpr std::uint32_t FLG_ADDREG_TYPE_NONE = 0x00020001;
// regEntry refuses a line with a bit outside this set, such as 0x00000004, instead of ignoring
// what it asks for.
constexpr std::uint32_t kTakenAddRegFlags = FLG_ADDREG_TYPE_MASK | FLG_ADDREG_NOCLOBBER | FLG_ADDREG_KEYONLY;
// AddService flags.
constexpr std::uint32_t SPSVCINST_ASSOCSERVICE = 0x00000002;

// A subfolder with a ".." part, or a drive or root of its own, would put
// files outside the directory the id names.
bool leavesItsFolder(std::string_view subfolder) {
  if (subfolder.find(':') != std::string_view::npos) return true;
  std::size_t start = 0;
  // Each part between separators is compared whole, so "a\..\b" is refused while "a..b" passes. A
  // leading separator only makes an empty part here, and resolve strips it later.
  while (start <= subfolder.size()) {
    std::size_t end = subfolder.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = subfolder.size();
    if (subfolder.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Reads the parts of one install section and stops at the first error: a step that fails has
// recorded its message, and its callers return at once without writing another. It keeps
// references, so the INF and the directories must outlive it.
class PlanReader {
 public:
  PlanReader(const InfFile& inf, const InfDirectories& dirs, InfError* error)
      : inf_(inf), dirs_(dirs), error_(error) {}

  // Returning false lets a caller record the error and leave in one statement. A null error
  // pointer drops the message but not the failure.
  bool fail(int line, std::string message) {
    if (error_) *error_ = InfError{inf_.fileName(), line, std::move(message)};
    return false;
  }

  // A number as INF files write them: decimal, or hexadecimal after 0x.
  bool number(const std::string& text, int line, std::string_view what, std::uint32_t* out) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    // from_chars stops quietly at the first character it cannot use, so the end is compared too:
    // "0x1F" gives 31, while "10h" is refused. A minus sign and a value above 32 bits also fail.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *out, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
      return fail(line, std::string(what) + " \"" + text + "\" is not a number");
    return true;
  }

  // Copies are named by file names alone: their folders come from DestinationDirs.
  bool plainFileName(const std::string& name, int line) {
    if (name.empty() || name.find_first_of("\\/:") != std::string::npos || name == "." || name == "..")
      return fail(line, "the file name " + name + " holds a folder");
    return true;
  }

  // The error is already recorded when this returns null, so callers only pass the failure on.
  const InfSection* requiredSection(const std::string& name, int line, std::string_view namedBy) {
    const InfSection* section = inf_.section(name);
    if (!section) fail(line, "the section [" + name + "] that " + std::string(namedBy) + " names is missing");
    return section;
  }

  // The decorated form of a section that exists: .NTx86, .NT, then plain.
  std::optional<std::string> decorated(const std::string& name) {
    // The first suffix that exists wins and the sections are not merged: with both [Foo.NTx86] and
    // [Foo.NT] present, only the first is read.
    for (const char* suffix : {".NTx86", ".NT", ""}) {
      std::string candidate = name + suffix;
      // Gives the name with its suffix and as the file spells it, because infInstallPlan appends
      // ".Services" to it.
      if (const InfSection* section = inf_.section(candidate)) return section->name;
    }
    return std::nullopt;
  }

  // An .x86 section replaces the plain one completely; a file listed only in the plain section is
  // then not found.
  const InfSection* platformSection(std::string_view name) {
    const InfSection* section = inf_.section(std::string(name) + ".x86");
    return section ? section : inf_.section(name);
  }

  // Finds the folder for one file list: its own DestinationDirs line first, then DefaultDestDir,
  // then the system directory. A line such as "Foo.Copy = 10,Media" gives windowsDir\Media.
  bool destinationFolder(const std::string& fileList, int line, std::string* folder) {
    // For single files named with @ the list name is empty. The parser refuses empty keys, so that
    // lookup finds nothing and DefaultDestDir applies.
    const InfLine* entry = inf_.line("DestinationDirs", fileList);
    if (!entry) entry = inf_.line("DestinationDirs", "DefaultDestDir");
    if (!entry) {  // the system directory when the file names no other
      *folder = dirs_.systemDir;
      return true;
    }
    std::uint32_t dirId = 0;
    if (entry->fields.empty() || !number(entry->fields[0], entry->lineNumber, "the directory id", &dirId)) {
      if (entry->fields.empty()) return fail(entry->lineNumber, "the DestinationDirs line has no directory id");
      return false;
    }
    const std::string subfolder = entry->fields.size() > 1 ? entry->fields[1] : "";
    if (leavesItsFolder(subfolder))
      return fail(entry->lineNumber, "the subfolder " + subfolder + " leads out of its directory");
    // An id above the range of int turns negative in the cast, matches no case in resolve and is
    // reported as unknown.
    auto resolved = dirs_.resolve(static_cast<int>(dirId), subfolder);
    if (!resolved) return fail(entry->lineNumber, "the directory id " + entry->fields[0] + " is not known");
    (void)line;
    *folder = *resolved;
    return true;
  }

  // Goes from the file name to its SourceDisksFiles line, from there to the disk's
  // SourceDisksNames line, and builds the path from both. A gap in this chain is an error, so a
  // planned copy has a listed source.
  bool sourcePath(const std::string& sourceName, int line, std::string* path) {
    const InfSection* files = platformSection("SourceDisksFiles");
    const InfLine* fileEntry = nullptr;
    // The loop does not stop at a match, so with duplicate keys the last line counts, unlike
    // InfFile::line, which returns the first.
    if (files)
      for (const InfLine& candidate : files->lines)
        if (candidate.key && infNamesEqual(*candidate.key, sourceName)) fileEntry = &candidate;
    if (!fileEntry) return fail(line, "the file " + sourceName + " is not listed in SourceDisksFiles");
    if (fileEntry->fields.empty() || fileEntry->fields[0].empty())
      return fail(fileEntry->lineNumber, "the file " + sourceName + " names no source disk");
    const InfSection* disks = platformSection("SourceDisksNames");
    const InfLine* disk = nullptr;
    if (disks)
      for (const InfLine& candidate : disks->lines)
        if (candidate.key && infNamesEqual(*candidate.key, fileEntry->fields[0])) disk = &candidate;
    if (!disk) return fail(fileEntry->lineNumber, "the source disk " + fileEntry->fields[0] + " is not listed in SourceDisksNames");
    // The order is INF folder, disk path, file subfolder, name. With the disk line "1 =
    // Disk,,,\i386" and the file line "a.sys = 1,drv" the result is infDir\i386\drv\a.sys.
    std::string result = dirs_.infDir;
    // Outer backslashes are stripped and empty parts skipped, so the joined path gets no doubled
    // separators from them.
    auto append = [&](std::string_view part) {
      while (!part.empty() && part.front() == '\\') part.remove_prefix(1);
      while (!part.empty() && part.back() == '\\') part.remove_suffix(1);
      if (!part.empty()) result += "\\" + std::string(part);
    };
    if (disk->fields.size() > 3) append(disk->fields[3]);
    if (fileEntry->fields.size() > 1) append(fileEntry->fields[1]);
    append(sourceName);
    *path = result;
    return true;
  }

  // Each field is either a file list section or a single file marked with @. Copies are appended
  // in file order, and those added before an error stay in the vector, which infInstallPlan then
  // discards with the plan.
  bool copyFiles(const InfLine& directive, std::vector<InfFileCopy>* copies) {
    for (const std::string& listName : directive.fields) {
      if (listName.empty()) continue;
      if (listName.front() == '@') {  // one file straight to the default folder
        std::string folder, source;
        std::string name = listName.substr(1);
        // The name is checked before it is joined to the folder, since a separator in it would
        // lead the copy elsewhere.
        if (!plainFileName(name, directive.lineNumber)) return false;
        if (!destinationFolder("", directive.lineNumber, &folder) || !sourcePath(name, directive.lineNumber, &source))
          return false;
        copies->push_back({source, folder + "\\" + name, directive.lineNumber});
        continue;
      }
      const InfSection* list = requiredSection(listName, directive.lineNumber, "CopyFiles");
      if (!list) return false;
      std::string folder;
      // The folder is looked up once, as DestinationDirs assigns it to the whole list and not to
      // single files.
      if (!destinationFolder(list->name, directive.lineNumber, &folder)) return false;
      for (const InfLine& entry : list->lines) {
        // destination-name[, source-name[, temporary-name[, flags]]]
        if (entry.key) return fail(entry.lineNumber, "a file list line has an = in it");
        if (entry.fields.empty() || entry.fields[0].empty()) return fail(entry.lineNumber, "a file list line names no file");
        const std::string& destination = entry.fields[0];
        // "new.sys,old.sys" copies old.sys under the name new.sys; with the second field missing
        // or empty, both names are the same.
        const std::string& sourceName = entry.fields.size() > 1 && !entry.fields[1].empty() ? entry.fields[1] : destination;
        if (!plainFileName(destination, entry.lineNumber)) return false;
        std::string source;
        if (!sourcePath(sourceName, entry.lineNumber, &source)) return false;
        copies->push_back({source, folder + "\\" + destination, entry.lineNumber});
      }
    }
    return true;
  }

  // Reads "root, subkey, value name, flags, data...". Only the root is required: without flags the
  // entry is a REG_SZ, and without data its string is empty.
  bool regEntry(const InfLine& line, InfRegEntry* entry) {
    const auto& f = line.fields;
    if (line.key) return fail(line.lineNumber, "a registry line has an = in it");
    if (f.empty() || f[0].empty()) return fail(line.lineNumber, "the registry line names no root");
    std::string_view root = f[0];
    // HKR is relative to a key chosen elsewhere and has no predefined handle, so a root of 0 marks
    // it.
    if (infNamesEqual(root, "HKR")) entry->root = 0;
    else if (infNamesEqual(root, "HKCR")) entry->root = HKEY_CLASSES_ROOT;
    else if (infNamesEqual(root, "HKCU")) entry->root = HKEY_CURRENT_USER;
    else if (infNamesEqual(root, "HKLM")) entry->root = HKEY_LOCAL_MACHINE;
    else if (infNamesEqual(root, "HKU")) entry->root = HKEY_USERS;
    else return fail(line.lineNumber, "the registry root " + f[0] + " is not HKR, HKCR, HKCU, HKLM or HKU");
    entry->subKey = f.size() > 1 ? f[1] : "";
    entry->valueName = f.size() > 2 ? f[2] : "";
    if (f.size() > 3 && !f[3].empty() && !number(f[3], line.lineNumber, "the flag value", &entry->flags)) return false;
    if (entry->flags & ~kTakenAddRegFlags)
      return fail(line.lineNumber, "the registry flags " + f[3] + " ask for what this installer does not do");
    entry->keyOnly = entry->flags & FLG_ADDREG_KEYONLY;
    entry->noClobber = entry->flags & FLG_ADDREG_NOCLOBBER;
    entry->lineNumber = line.lineNumber;
    // A key-only entry ends here, so its type and data fields are not checked.
    if (entry->keyOnly) return true;
    // The start is capped at the field count; f.begin() + 4 on a shorter line would point past the
    // end.
    std::vector<std::string> values(f.begin() + std::min<std::size_t>(4, f.size()), f.end());
    switch (entry->flags & FLG_ADDREG_TYPE_MASK) {
      case FLG_ADDREG_TYPE_SZ:
      case FLG_ADDREG_TYPE_EXPAND_SZ:
        entry->type = (entry->flags & FLG_ADDREG_TYPE_MASK) == FLG_ADDREG_TYPE_SZ ? REG_SZ : REG_EXPAND_SZ;
        entry->data = regString(values.empty() ? "" : values[0]);
        return true;
      case FLG_ADDREG_TYPE_MULTI_SZ:
        entry->type = REG_MULTI_SZ;
        entry->data = regMultiString(values);
        return true;
      case FLG_ADDREG_TYPE_DWORD: {
        entry->type = REG_DWORD;
        // A single value goes through number, so "10" means ten. In the four-byte form each value
        // is hexadecimal and kept in written order, so 1 is written 01,00,00,00.
        if (values.size() == 1) {
          std::uint32_t number32 = 0;
          if (!number(values[0], line.lineNumber, "the DWORD value", &number32)) return false;
          entry->data = regDword(number32);
          return true;
        }
        if (values.size() != 4) return fail(line.lineNumber, "a DWORD value is one number or four bytes");
        return bytes(values, line.lineNumber, &entry->data);
      }
      case FLG_ADDREG_TYPE_BINARY:
        entry->type = REG_BINARY;
        return bytes(values, line.lineNumber, &entry->data);
      case FLG_ADDREG_TYPE_NONE:
        entry->type = REG_NONE;
        return bytes(values, line.lineNumber, &entry->data);
      // The mask lets all the high bits through the earlier check, so a combination without a
      // type, such as 0x00030000, is caught here.
      default:
        return fail(line.lineNumber, "the registry value type of the flags " + f[3] + " is not known");
    }
  }

  // Digits are hexadecimal without a prefix: "1F" gives 31, while "0x1F" is too long. An empty
  // list succeeds and adds nothing, but an empty field between commas is an error.
  bool bytes(const std::vector<std::string>& values, int line, std::vector<std::uint8_t>* out) {
    for (const std::string& text : values) {
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
      if (text.empty() || text.size() > 2 || ec != std::errc() || end != text.data() + text.size())
        return fail(line, "the byte \"" + text + "\" is not one or two hexadecimal digits");
      out->push_back(static_cast<std::uint8_t>(value));
    }
    return true;
  }

  // Serves both the install section and the service sections, each with its own vector, so their
  // entries stay apart in the plan.
  bool addReg(const InfLine& directive, std::vector<InfRegEntry>* entries) {
    for (const std::string& listName : directive.fields) {
      if (listName.empty()) continue;
      const InfSection* list = requiredSection(listName, directive.lineNumber, "AddReg");
      if (!list) return false;
      for (const InfLine& line : list->lines) {
        InfRegEntry entry;
        if (!regEntry(line, &entry)) return false;
        entries->push_back(std::move(entry));
      }
    }
    return true;
  }

  // Fills one service from its AddService line and the section that line names. Type, start type,
  // error control and binary must be present; the remaining settings have defaults or may be
  // absent.
  bool service(const InfLine& directive, InfServiceInstall* out) {
    // AddService = name, flags, service-install-section[, event log section...]
    const auto& f = directive.fields;
    if (f.size() < 3 || f[0].empty() || f[2].empty())
      return fail(directive.lineNumber, "AddService needs a service name, flags and a service install section");
    out->name = f[0];
    out->lineNumber = directive.lineNumber;
    std::uint32_t flags = 0;
    // An empty flags field counts as 0, so the service is then not marked as the function driver.
    if (!f[1].empty() && !number(f[1], directive.lineNumber, "the AddService flags", &flags)) return false;
    out->functionDriver = flags & SPSVCINST_ASSOCSERVICE;
    const InfSection* section = requiredSection(f[2], directive.lineNumber, "AddService");
    if (!section) return false;

    // A missing key is reported at the section's own line, as it has none, and a malformed value
    // at the line that holds it.
    auto required = [&](std::string_view key, std::uint32_t* value) {
      const InfLine* line = inf_.line(section->name, key);
      if (!line || line->fields.empty() || line->fields[0].empty())
        return fail(section->lineNumber, "the service section [" + section->name + "] has no " + std::string(key));
      return number(line->fields[0], line->lineNumber, key, value);
    };
    ServiceConfig& config = out->config;
    // The chain stops at the first failure, so a later key cannot overwrite its message.
    if (!required("ServiceType", &config.serviceType) || !required("StartType", &config.startType) ||
        !required("ErrorControl", &config.errorControl))
      return false;
    const InfLine* binary = inf_.line(section->name, "ServiceBinary");
    if (!binary || binary->fields.empty() || binary->fields[0].empty())
      return fail(section->lineNumber, "the service section [" + section->name + "] has no ServiceBinary");
    // The parser leaves %12% in the text when Strings has no such name, and expand turns it into
    // the drivers folder here.
    if (!dirs_.expand(binary->fields[0], &config.binaryPathName))
      return fail(binary->lineNumber, "the ServiceBinary " + binary->fields[0] + " names an unknown directory id");
    config.displayName = inf_.value(section->name, "DisplayName").value_or(out->name);
    config.loadOrderGroup = inf_.value(section->name, "LoadOrderGroup").value_or("");
    if (const InfLine* depends = inf_.line(section->name, "Dependencies"))
      for (const std::string& name : depends->fields)
        if (!name.empty()) config.dependencies.push_back(name);
    // Walks every line because a section may hold several AddReg lines, and inf_.line would return
    // only the first.
    for (const InfLine& line : section->lines)
      if (line.key && infNamesEqual(*line.key, "AddReg") && !addReg(line, &out->addReg)) return false;
    return true;
  }

 private:
  const InfFile& inf_;
  const InfDirectories& dirs_;
  InfError* error_;
};

}  // namespace

// Builds the plan in memory and returns it only when all of it was read; on any error the partial
// plan is dropped and error tells why.
std::optional<InfInstallPlan> infInstallPlan(const InfFile& inf, const InfModel& model,
                                             const InfDirectories& directories, InfError* error) {
  PlanReader reader(inf, directories, error);
  auto found = reader.decorated(model.installSection);
  if (!found) {
    reader.fail(model.lineNumber, "the install section [" + model.installSection + "] is missing");
    return std::nullopt;
  }
  InfInstallPlan plan;
  plan.section = *found;
  // The section pointer cannot be null, as decorated has just found this name in the same file.
  for (const InfLine& line : inf.section(plan.section)->lines) {
    // Lines without a key and directives other than CopyFiles and AddReg are passed over without
    // an error.
    if (!line.key) continue;
    if (infNamesEqual(*line.key, "CopyFiles") && !reader.copyFiles(line, &plan.copies)) return std::nullopt;
    if (infNamesEqual(*line.key, "AddReg") && !reader.addReg(line, &plan.addReg)) return std::nullopt;
  }
  // The services section is optional. It follows the chosen decoration: [Foo.NT] leads to
  // [Foo.NT.Services], not to [Foo.Services].
  if (const InfSection* services = inf.section(plan.section + ".Services")) {
    for (const InfLine& line : services->lines) {
      if (!line.key || !infNamesEqual(*line.key, "AddService")) continue;
      InfServiceInstall service;
      if (!reader.service(line, &service)) return std::nullopt;
      plan.services.push_back(std::move(service));
    }
  }
  return plan;
}

}  // namespace winsys
