// The driver model read from an INF: Version, models, the install section
// with its files, registry entries and services, and the errors of each.
#include <gtest/gtest.h>

#include <string>

#include "winsys/inf_driver.h"

namespace {

using namespace winsys;

// Turns INF text into a parsed file, the parsed file into models, and a chosen model into an
// install plan, then compares each stage with literal paths, registry data and service settings.
// One good INF from driverInf, opened by parsed, serves several tests. The two parameterized
// suites append sections to it and pass infInstallPlan a hand-built InfModel, which bypasses
// infModels. Refused input is judged by the file name, line and message left in InfError. kDirs
// supplies the Windows directory, the system directory and the source root from which the expected
// paths are built.
const InfDirectories kDirs{"C:\\WINNT", "C:\\WINNT\\system32", "D:\\CD"};

// A driver INF with a decorated install section; `extra` is appended.
std::string driverInf(const std::string& extra = "") {
  // [Inst] copies a list that does not exist, so a plan that picked it instead of [Inst.NT] would
  // fail rather than pass by chance. `extra` lands right after [Strings], so it has to begin with
  // a section header or its lines would become strings. A header already used here joins the
  // earlier section, which is how a case can add a line to [DestinationDirs].
  return "[Version]\nSignature=\"$Windows NT$\"\nClass=Net\nProvider=%Maker%\nDriverVer=01/02/2026,1.2.3.4\n"
         "[Manufacturer]\n%Maker%=Models,NTx86\n"
         "[Models]\n%Desc%=Inst, PCI\\VEN_1111&DEV_2222, PCI\\VEN_1111\n"
         "Other Board=Inst.Other, PCI\\VEN_3333&DEV_4444\n"
         "[Inst]\nCopyFiles=WrongOne\n"
         "[Inst.NT]\nCopyFiles=Files.Sys, Files.Help\nCopyFiles=@ONE.DLL\nAddReg=Reg\n"
         "[Inst.NT.Services]\nAddService=drv, 0x2, Svc\n"
         "[Files.Sys]\nDRV.SYS\nRENAMED.SYS,ORIG.SYS\n"
         "[Files.Help]\nDRV.HLP\n"
         "[DestinationDirs]\nDefaultDestDir=11\nFiles.Sys=12\nFiles.Help=18,Halvane\n"
         "[SourceDisksNames]\n1=\"Disk 1\",,,\\DRIVERS\n2=\"Disk 2\"\n"
         "[SourceDisksFiles]\nDRV.SYS=1\nORIG.SYS=1,old\nDRV.HLP=2\nONE.DLL=2\n"
         "[Reg]\nHKR,,Text,,\"hello\"\nHKR,Sub,Dword,0x10001,0x10\nHKLM,Software\\X,Multi,0x10000,a,b\n"
         "[Svc]\nDisplayName=%Desc%\nServiceType=1\nStartType=3\nErrorControl=1\nServiceBinary=%12%\\DRV.SYS\n"
         "LoadOrderGroup=NDIS\nDependencies=Tcpip,NetBT\nAddReg=SvcReg\n"
         "[SvcReg]\nHKR,Parameters,Level,0x00010001,3\n"
         "[Strings]\nMaker=\"Maker\"\nDesc=\"The Board\"\n" +
         extra;
}

// EXPECT_TRUE records a failed parse but lets the function go on, and ASSERT cannot be used in a
// function that returns a value. Something must still be returned, so a one-section INF takes the
// place of the failed one.
InfFile parsed(const std::string& text) {
  InfError error;
  auto inf = InfFile::parse(text, "DRV.INF", &error);
  EXPECT_TRUE(inf) << error.text();
  return inf ? *inf : *InfFile::parse("[V]\n", "empty.inf", &error);
}

TEST(InfDriverTest, VersionAndModels) {
  InfFile inf = parsed(driverInf());
  InfVersion version = infVersion(inf);
  EXPECT_EQ(version.signature, "$Windows NT$");
  EXPECT_EQ(version.className, "Net");
  // The INF writes %Maker% here and %Desc% for the first model, so the expected texts hold only if
  // [Strings] is applied.
  EXPECT_EQ(version.provider, "Maker");
  EXPECT_EQ(version.driverDate, "01/02/2026");
  EXPECT_EQ(version.driverVersion, "1.2.3.4");

  InfError error;
  auto models = infModels(inf, &error);
  ASSERT_TRUE(models) << error.text();
  // [Manufacturer] offers Models with the decoration NTx86, but there is no [Models.NTx86], so
  // both models have to come from the plain section.
  ASSERT_EQ(models->size(), 2u);
  EXPECT_EQ((*models)[0].manufacturer, "Maker");
  EXPECT_EQ((*models)[0].description, "The Board");
  EXPECT_EQ((*models)[0].installSection, "Inst");
  EXPECT_EQ((*models)[0].hardwareIds, (std::vector<std::string>{"PCI\\VEN_1111&DEV_2222", "PCI\\VEN_1111"}));
  // The INF has this id in upper case; the lookup must ignore case.
  EXPECT_EQ(findInfModel(*models, "pci\\ven_3333&dev_4444")->description, "Other Board");
  // This is the second id of the first model, so the search has to go through the whole id list
  // and not stop at its head.
  EXPECT_EQ(findInfModel(*models, "PCI\\VEN_1111")->installSection, "Inst");
  EXPECT_FALSE(findInfModel(*models, "PCI\\VEN_9999"));
}

TEST(InfDriverTest, InstallPlanTakesTheDecoratedSectionAndResolvesEveryFile) {
  InfFile inf = parsed(driverInf());
  InfError error;
  auto models = infModels(inf, &error);
  auto plan = infInstallPlan(inf, models->front(), kDirs, &error);
  ASSERT_TRUE(plan) << error.text();
  // The model still says Inst; choosing the .NT form is the work of infInstallPlan.
  EXPECT_EQ(plan->section, "Inst.NT");
  // The order follows the CopyFiles lines: two files from Files.Sys, one from Files.Help, then the
  // single file @ONE.DLL.
  ASSERT_EQ(plan->copies.size(), 4u);
  // DRV.SYS=1 leads to disk 1, whose path \DRIVERS goes between the source root and the file name.
  // On the target side Files.Sys=12 gives system32\drivers.
  EXPECT_EQ(plan->copies[0].sourcePath, "D:\\CD\\DRIVERS\\DRV.SYS");
  EXPECT_EQ(plan->copies[0].destinationPath, "C:\\WINNT\\system32\\drivers\\DRV.SYS");
  // In RENAMED.SYS,ORIG.SYS the target name comes first and the source name second. The source is
  // looked up as ORIG.SYS=1,old, which adds the subfolder old below the path of disk 1.
  EXPECT_EQ(plan->copies[1].sourcePath, "D:\\CD\\DRIVERS\\old\\ORIG.SYS");
  EXPECT_EQ(plan->copies[1].destinationPath, "C:\\WINNT\\system32\\drivers\\RENAMED.SYS");
  // Disk 2 has no path, so the file lies directly under the source root. Its target is id 18, the
  // Help directory, plus the subfolder Halvane.
  EXPECT_EQ(plan->copies[2].sourcePath, "D:\\CD\\DRV.HLP");
  EXPECT_EQ(plan->copies[2].destinationPath, "C:\\WINNT\\Help\\Halvane\\DRV.HLP");
  // A file named with @ belongs to no list section, so DefaultDestDir=11 decides and it goes to
  // the system directory.
  EXPECT_EQ(plan->copies[3].destinationPath, "C:\\WINNT\\system32\\ONE.DLL");

  ASSERT_EQ(plan->addReg.size(), 3u);
  // HKR entries keep root 0 in the plan, whereas HKLM further down becomes a predefined key.
  EXPECT_EQ(plan->addReg[0].root, 0u);
  EXPECT_EQ(plan->addReg[0].valueName, "Text");
  EXPECT_EQ(plan->addReg[0].type, REG_SZ);
  EXPECT_EQ(plan->addReg[0].data, regString("hello"));
  EXPECT_EQ(plan->addReg[1].subKey, "Sub");
  EXPECT_EQ(plan->addReg[1].type, REG_DWORD);
  // A single data field is read as a number, here 0x10, and stored as a four-byte value.
  EXPECT_EQ(plan->addReg[1].data, regDword(16));
  EXPECT_EQ(plan->addReg[2].root, HKEY_LOCAL_MACHINE);
  EXPECT_EQ(plan->addReg[2].data, regMultiString({"a", "b"}));

  ASSERT_EQ(plan->services.size(), 1u);
  const InfServiceInstall& service = plan->services[0];
  EXPECT_EQ(service.name, "drv");
  // This comes from the flag 0x2 in the AddService line.
  EXPECT_TRUE(service.functionDriver);
  EXPECT_EQ(service.config.serviceType, SERVICE_KERNEL_DRIVER);
  EXPECT_EQ(service.config.startType, SERVICE_DEMAND_START);
  EXPECT_EQ(service.config.errorControl, SERVICE_ERROR_NORMAL);
  // No string is called 12, so the parser leaves %12% as it is and the plan step replaces it with
  // the directory of that id.
  EXPECT_EQ(service.config.binaryPathName, "C:\\WINNT\\system32\\drivers\\DRV.SYS");
  EXPECT_EQ(service.config.displayName, "The Board");
  EXPECT_EQ(service.config.loadOrderGroup, "NDIS");
  EXPECT_EQ(service.config.dependencies, (std::vector<std::string>{"Tcpip", "NetBT"}));
  // The AddReg of the service section is kept with the service and does not add to the three
  // entries of the plan itself.
  ASSERT_EQ(service.addReg.size(), 1u);
  EXPECT_EQ(service.addReg[0].data, regDword(3));
}

// One registry line and the entry it must become. Type and data are compared only when keyOnly is
// false, so the REG_SZ in the KeyOnly row is just a filler.
struct RegCase {
  const char* name;
  const char* line;
  std::uint32_t type;
  std::vector<std::uint8_t> data;
  bool keyOnly = false;
  bool noClobber = false;
};

class InfRegTest : public ::testing::TestWithParam<RegCase> {};

// The line goes into [Reg2], which the new [Inst2] adds. There is no [Inst2.NT], so this also
// relies on the plan falling back to the undecorated section.
TEST_P(InfRegTest, ReadsTheValue) {
  const RegCase& c = GetParam();
  InfFile inf = parsed(driverInf("[Reg2]\n" + std::string(c.line) + "\n[Inst2]\nAddReg=Reg2\n[M2]\nx=Inst2,ID\n"));
  InfError error;
  auto plan = infInstallPlan(inf, InfModel{"m", "x", "Inst2", {"ID"}, 1}, kDirs, &error);
  ASSERT_TRUE(plan) << error.text();
  ASSERT_EQ(plan->addReg.size(), 1u);
  EXPECT_EQ(plan->addReg[0].keyOnly, c.keyOnly);
  EXPECT_EQ(plan->addReg[0].noClobber, c.noClobber);
  if (!c.keyOnly) {
    EXPECT_EQ(plan->addReg[0].type, c.type);
    EXPECT_EQ(plan->addReg[0].data, c.data);
  }
}

// The flags field picks the type, and leaving it out means REG_SZ. The row with 65537 is 0x10001
// in decimal, so both notations must work. A DWORD may be one number or four byte fields:
// 01,02,03,04 is stored in that order. Byte fields are hexadecimal, so de,ad,0 gives 0xDE, 0xAD,
// 0. Flag 2 sets noClobber and 0x10 sets keyOnly.
INSTANTIATE_TEST_SUITE_P(
    Types, InfRegTest,
    ::testing::Values(RegCase{"SzByDefault", "HKR,,V,,text", REG_SZ, regString("text")},
                      RegCase{"SzEmpty", "HKR,,V", REG_SZ, regString("")},
                      RegCase{"ExpandSz", "HKR,,V,0x20000,%%SystemRoot%%", REG_EXPAND_SZ, regString("%SystemRoot%")},
                      RegCase{"MultiSz", "HKR,,V,0x10000,one,two,three", REG_MULTI_SZ, regMultiString({"one", "two", "three"})},
                      RegCase{"DwordDecimal", "HKR,,V,65537,4660", REG_DWORD, regDword(4660)},
                      RegCase{"DwordBytes", "HKR,,V,0x10001,01,02,03,04", REG_DWORD, {1, 2, 3, 4}},
                      RegCase{"Binary", "HKR,,V,1,de,ad,0", REG_BINARY, {0xDE, 0xAD, 0}},
                      RegCase{"None", "HKR,,V,0x20001", REG_NONE, {}},
                      RegCase{"NoClobber", "HKR,,V,2,x", REG_SZ, regString("x"), false, true},
                      RegCase{"KeyOnly", "HKR,Sub,,0x10", REG_SZ, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

struct PlanErrorCase {
  const char* name;
  std::string extra;   // sections added to the good INF
  std::string install; // the install section the model names
  const char* messagePart;
};

class InfPlanErrorTest : public ::testing::TestWithParam<PlanErrorCase> {};

// The text itself has to parse, so the error can only come from planning.
TEST_P(InfPlanErrorTest, NamesTheLine) {
  const PlanErrorCase& c = GetParam();
  InfFile inf = parsed(driverInf(c.extra));
  InfError error;
  EXPECT_FALSE(infInstallPlan(inf, InfModel{"m", "x", c.install, {"ID"}, 4}, kDirs, &error));
  EXPECT_EQ(error.fileName, "DRV.INF");
  // An exact number would shift whenever driverInf gains or loses a line, so only a line above
  // zero is required.
  EXPECT_GT(error.lineNumber, 0) << error.message;
  EXPECT_NE(error.message.find(c.messagePart), std::string::npos) << error.message;
}

// UnknownDisk fails because only disks 1 and 2 exist, and it shows that the .x86 form of
// [SourceDisksFiles] is read too. In x\..\..\y the path goes one level down and two up, so it ends
// beside its directory instead of below it. The byte 123 is hexadecimal and does not fit in eight
// bits. Service cases keep an empty [I], since without the install section itself the plan would
// stop at the first error of this table.
INSTANTIATE_TEST_SUITE_P(
    Plans, InfPlanErrorTest,
    ::testing::Values(
        PlanErrorCase{"MissingInstallSection", "", "Nowhere", "[Nowhere] is missing"},
        PlanErrorCase{"MissingFileList", "[I]\nCopyFiles=NoList\n", "I", "[NoList]"},
        PlanErrorCase{"FileNotInSourceDisks", "[I]\nCopyFiles=L\n[L]\nGHOST.SYS\n", "I", "GHOST.SYS is not listed"},
        PlanErrorCase{"UnknownDisk", "[I]\nCopyFiles=L\n[L]\nX.SYS\n[SourceDisksFiles.x86]\nX.SYS=9\n", "I",
                      "source disk 9"},
        PlanErrorCase{"FolderInFileName", "[I]\nCopyFiles=L\n[L]\n..\\EVIL.SYS\n", "I", "holds a folder"},
        PlanErrorCase{"FolderInSingleFile", "[I]\nCopyFiles=@..\\EVIL.SYS\n", "I", "holds a folder"},
        PlanErrorCase{"UnknownDirId", "[I]\nCopyFiles=L\n[L]\nDRV.SYS\n[DestinationDirs]\nL=77\n", "I",
                      "directory id 77"},
        PlanErrorCase{"SubfolderLeavesItsDirectory",
                      "[I]\nCopyFiles=L\n[L]\nDRV.SYS\n[DestinationDirs]\nL=12,x\\..\\..\\y\n", "I", "leads out"},
        PlanErrorCase{"BadRoot", "[I]\nAddReg=R\n[R]\nHKXX,a,b\n", "I", "HKXX"},
        PlanErrorCase{"BadFlagsNumber", "[I]\nAddReg=R\n[R]\nHKR,a,b,zz\n", "I", "\"zz\" is not a number"},
        PlanErrorCase{"DeleteFlagNotDone", "[I]\nAddReg=R\n[R]\nHKR,a,b,4\n", "I", "does not do"},
        PlanErrorCase{"BadByte", "[I]\nAddReg=R\n[R]\nHKR,a,b,1,123\n", "I", "\"123\""},
        PlanErrorCase{"DwordThreeBytes", "[I]\nAddReg=R\n[R]\nHKR,a,b,0x10001,1,2,3\n", "I", "four bytes"},
        PlanErrorCase{"ServiceWithoutSection", "[I]\n[I.Services]\nAddService=s,2\n", "I", "service install section"},
        PlanErrorCase{"ServiceWithoutStartType",
                      "[I]\n[I.Services]\nAddService=s,2,S2\n[S2]\nServiceType=1\nErrorControl=1\nServiceBinary=x\n", "I",
                      "no StartType"},
        PlanErrorCase{"ServiceBinaryUnknownDir",
                      "[I]\n[I.Services]\nAddService=s,2,S2\n[S2]\nServiceType=1\nStartType=3\nErrorControl=1\n"
                      "ServiceBinary=%55%\\x.sys\n",
                      "I", "unknown directory id"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InfDriverTest, ManufacturerNamingAMissingModelsSection) {
  InfFile inf = parsed("[Manufacturer]\nA=Models\nB=Gone\n[Models]\nx=I,ID\n");
  InfError error;
  EXPECT_FALSE(infModels(inf, &error));
  EXPECT_EQ(error.lineNumber, 3);
  EXPECT_NE(error.message.find("[Gone]"), std::string::npos);
}

TEST(InfDriverTest, TheExampleCdInf) {
  InfError error;
  // The first path is the host file to open; the second is the name that errors report.
  auto inf = InfFile::load(HALVANE_EXAMPLES_DIR "/driver-cd/HALNET.INF", "D:\\HALNET.INF", &error);
  ASSERT_TRUE(inf) << error.text();
  auto models = infModels(*inf, &error);
  ASSERT_TRUE(models) << error.text();
  auto model = findInfModel(*models, "PCI\\VEN_1D5A&DEV_0A21");
  ASSERT_TRUE(model);
  EXPECT_EQ(model->description, "Halvane HalNet 2.1 PCI Adapter");
  // The source root has no trailing backslash here, and the disk path must still be joined with
  // exactly one.
  auto plan = infInstallPlan(*inf, *model, InfDirectories{"C:\\WINNT", "C:\\WINNT\\system32", "D:"}, &error);
  ASSERT_TRUE(plan) << error.text();
  ASSERT_EQ(plan->copies.size(), 1u);
  EXPECT_EQ(plan->copies[0].sourcePath, "D:\\DRIVERS\\HALNET.SYS");
  EXPECT_EQ(plan->copies[0].destinationPath, "C:\\WINNT\\system32\\drivers\\HALNET.SYS");
  ASSERT_EQ(plan->services.size(), 1u);
  EXPECT_EQ(plan->services[0].name, "HalNet");
  EXPECT_TRUE(plan->services[0].functionDriver);
}

}  // namespace
