// The registry commands from small scripts: what each leaves in the registry,
// in REGVALUE, in ErrorFlag, and which of them end the run.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "registry_fixture.h"

// The case tables leave the trailing fields of a case at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace tarvex::test {
namespace {

using winsys::HKEY_CURRENT_USER;
using winsys::HKEY_LOCAL_MACHINE;
using Vars = std::map<std::string, std::optional<std::string>>;

// Runs small scripts and compares what they leave behind, mostly from tables of cases. A RegCase
// holds the script, the data to put first and the expected end; RegCaseTest puts the data, runs
// the script and checks the parts that the case fills in. RunOnceTest takes the same struct but
// prepares program files and looks at fewer fields. The separate tests at the end look at the
// missing RunOnce key, folder ids, the registry root kept during a run, and the jump that
// ErrorFlag causes.
constexpr const char* kAcme = "Software\\Acme";

// A value the registry must hold afterwards (nothing: it must not exist).
struct ExpectValue {
  winsys::HKEY root;
  // Relative to root and without a leading backslash, even where the script writes one:
  // \Software\Acme in a command reaches the same key as Software\Acme here.
  std::string path;
  // An empty name means the default value of the key, which a script writes by leaving the name
  // parameter empty, as in REG_VAL_WRITE,STRING,,AcmeFile.
  std::string name;
  std::optional<Stored> stored;
};

// Keys are checked apart from values because a key can exist without any: after
// ValDelRemovesTheValue the value Version is gone, while Software\Acme must still be there.
struct ExpectKey {
  winsys::HKEY root;
  std::string path;
  bool exists;
};

// The cases fill these fields by position, so their order is part of every table below. A new
// field belongs at the end, where the existing cases leave it at its default; one put in between
// would shift the meaning of the braces after it.
struct RegCase {
  std::string name;
  std::string script;
  // REG_VAL_DEL adds the key path to its text with no separator, hence REG KEY NOT
  // FOUNDSoftware\Acme. With no path set the text ends after FOUND, and a leading backslash in the
  // path is kept.
  std::string fatal;  // the text after "FATAL ERROR " when the run must stop, else empty
  // An entry of std::nullopt expects that the variable does not exist, which differs from an empty
  // text. AFTER is checked this way, to show that the line following a fatal command was skipped.
  Vars vars;
  // Left empty where the case does not look at the flag; false demands a clear flag. A successful
  // command does not reset it: KeyExistDoesNotClearErrorFlag finds Software in its second lookup
  // and still expects true from the first.
  std::optional<bool> errorFlag;
  // Looked up after a fatal end too: BinaryOf256BytesIsWrittenButNotRead expects all 256 bytes in
  // the registry although the read that followed ended the run.
  std::vector<ExpectValue> values;
  // Also proves that nothing was created. For REG_KEY_OPEN before REG_SET_ROOT the case lists the
  // key under both the user and the machine root, and expects it in neither.
  std::vector<ExpectKey> keys;
  // Put before the script runs, so a case can begin with a value whose type or size does not suit
  // the command, such as nine bytes for a DATE or a REG_EXPAND_SZ for a STRING. An entry with just
  // a root and a path serves to have the key there.
  std::vector<Preset> presets;
  // Compared as the script wrote it: a leading or doubled backslash stays in the path, even when
  // the command reached the key without it or refused the name.
  std::optional<std::string> keyPath;  // RegistryKeyPath afterwards
};

// GoogleTest finds this overload by argument lookup and prints the case name in its messages;
// otherwise it would dump the struct as raw bytes.
void PrintTo(const RegCase& c, std::ostream* out) { *out << c.name; }

// RegistryScriptTest is a GoogleTest fixture already, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RegCaseTest : public RegistryScriptTest, public ::testing::WithParamInterface<RegCase> {};

TEST_P(RegCaseTest, LeavesTheExpectedState) {
  const RegCase& c = GetParam();
  // Presets go in before the script starts, since commands such as REG_KEY_DEL and REG_VAL_READ
  // are to find them.
  for (const Preset& preset : c.presets) put(preset);
  ScriptRun r = run(c.script);
  if (c.fatal.empty()) {
    // On a wrong status the first box tells which command failed. The test for an empty list is
    // needed because front() on an empty vector is undefined, and a run could end badly without a
    // box.
    EXPECT_EQ(r.status, 0) << (r.ui->boxes.empty() ? "" : r.ui->boxes.front());
    // This branch also takes a script that catches its own failure: with a label :ON_FATAL_ERROR
    // the run goes on there and ends with status 0 and no box.
    EXPECT_TRUE(r.ui->boxes.empty());
  } else {
    EXPECT_EQ(r.status, 1);
    // The whole list is compared, so a second box would fail the case as well as a wrong text. The
    // part before the bar is the same in all these cases.
    EXPECT_EQ(r.ui->boxes, std::vector<std::string>{"Tarvex|FATAL ERROR " + c.fatal});
  }
  // Variables that the case does not name are not looked at, so an unexpected change of REGVALUE
  // is noticed only where the case lists it.
  for (const auto& [name, expected] : c.vars) EXPECT_EQ(r.var(name), expected) << "variable " << name;
  if (c.errorFlag) {
    EXPECT_EQ(r.form->ErrorFlag, *c.errorFlag);
  }
  if (c.keyPath) {
    EXPECT_EQ(r.form->RegistryKeyPath, *c.keyPath);
  }
  // An expected std::nullopt matches a lookup that finds nothing, so the same comparison serves
  // for stored values and for absent ones.
  for (const ExpectValue& v : c.values) EXPECT_EQ(value(v.root, v.path, v.name), v.stored) << v.path << " " << v.name;
  for (const ExpectKey& k : c.keys) EXPECT_EQ(keyExists(k.root, k.path), k.exists) << k.path;
}

// GoogleTest accepts only letters, digits and underscores here, and a name may occur once in a
// suite. The names in the tables have to keep to that.
std::string caseName(const ::testing::TestParamInfo<RegCase>& info) { return info.param.name; }

// Adds the terminating zero that belongs to the stored data: sz("2.1") has four bytes, and sz("")
// has one and not none, which is what StringEmptyDataStoresAnEmptyString expects.
Stored sz(std::string_view text) {
  Bytes bytes = bytesOf(text);
  bytes.push_back(0);
  return {winsys::REG_SZ, bytes};
}
// Takes the bit pattern without a sign, so a negative number is given in two's complement: -5 is
// 0xFFFFFFFB and the lowest INTEGER, -2147483648, is 0x80000000.
Stored dword(std::uint32_t value) { return {winsys::REG_DWORD, dwordBytes(value)}; }
Stored binary(Bytes bytes) { return {winsys::REG_BINARY, std::move(bytes)}; }
// DATE, TIME, DATETIME and FLOAT are all kept as a double in a REG_BINARY. FloatRoundTrip spells
// the bytes out once: 3.5 is six zero bytes, then 0C and 40, the low byte first.
Stored eight(double value) { return {winsys::REG_BINARY, doubleLe(value)}; }

// --- before REG_SET_ROOT, and the root names ---------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Root, RegCaseTest,
    ::testing::Values(
        RegCase{"KeyExistBeforeRootSetsErrorFlag", "REG_KEY_EXIST,Software", "", {}, true},
        RegCase{"KeyOpenBeforeRootSetsErrorFlagAndKeepsThePath", "REG_KEY_OPEN,Software\\Acme", "", {}, true, {},
                {{HKEY_CURRENT_USER, kAcme, false}, {HKEY_LOCAL_MACHINE, kAcme, false}}, {}, "Software\\Acme"},
        RegCase{"KeyCreateBeforeRootIsFatal", "REG_KEY_CREATE,Software\\Acme", "REG KEY NOT CREATED", {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, false}}},
        RegCase{"ValDelBeforeRootIsFatalWithTheKeyPath", "REG_KEY_OPEN,Software\\Acme\nREG_VAL_DEL,x",
                "REG KEY NOT FOUNDSoftware\\Acme"},
        RegCase{"ValDelWithoutAnyKeyNamesAnEmptyPath", "REG_VAL_DEL,x", "REG KEY NOT FOUND"},
        RegCase{"ValReadBeforeRootLeavesRegvalue", "REG_VAL_READ,STRING,Version", "", {{"REGVALUE", ""}}, true},
        RegCase{"ValWriteBeforeRootWritesNothingAndLeavesRegvalue", "REG_VAL_WRITE,STRING,Version,2.1", "",
                {{"REGVALUE", ""}}, true, {{HKEY_CURRENT_USER, "", "Version", std::nullopt}}},
        RegCase{"ValExistBeforeRootSetsErrorFlag", "REG_VAL_EXIST,Version", "", {}, true},
        RegCase{"KeyDelBeforeRootDoesNothing", "REG_KEY_DEL,Software\\Acme", "", {}, false, {},
                {{HKEY_CURRENT_USER, kAcme, true}}, {{HKEY_CURRENT_USER, kAcme}}},
        RegCase{"LowerCaseRootIsFatal", "REG_SET_ROOT,hklm", "Invalid registry root key"},
        RegCase{"LongRootNameIsFatal", "REG_SET_ROOT,HKEY_LOCAL_MACHINE", "Invalid registry root key"},
        RegCase{"RootWithoutNameIsCounted", "REG_SET_ROOT", "Incorrect number of params for REG_SET_ROOT"},
        RegCase{"RootWithTwoNamesIsCounted", "REG_SET_ROOT,HKLM,HKCU", "Incorrect number of params for REG_SET_ROOT"},
        RegCase{"MachineRootReachesMachineKeys",
                "REG_SET_ROOT,HKLM\nREG_KEY_OPEN,SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce\n"
                "REG_VAL_WRITE,STRING,Mine,x",
                "", {}, false, {{HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "Mine", sz("x")}}},
        RegCase{"UsersRootReachesTheUsersHive", "REG_SET_ROOT,HKU\nREG_KEY_EXIST,.Default", "", {}, false, {}, {},
                {{winsys::HKEY_USERS, ".Default"}}},
        RegCase{"ClassesRootReachesTheClasses", "REG_SET_ROOT,HKCR\nREG_KEY_CREATE,.acme\nREG_VAL_WRITE,STRING,,AcmeFile",
                "", {}, false, {{winsys::HKEY_CLASSES_ROOT, ".acme", "", sz("AcmeFile")}}},
        RegCase{"ConfigRootReachesTheConfig", "REG_SET_ROOT,HKCC\nREG_KEY_CREATE,Acme\nREG_VAL_WRITE,INTEGER,N,1", "", {},
                false, {{winsys::HKEY_CURRENT_CONFIG, "Acme", "N", dword(1)}}}),
    caseName);

// --- keys -------------------------------------------------------------------------
INSTANTIATE_TEST_SUITE_P(
    Keys, RegCaseTest,
    ::testing::Values(
        RegCase{"KeyOpenCreatesAMissingKey", "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\\Driver", "", {}, false, {},
                {{HKEY_CURRENT_USER, "Software\\Acme\\Driver", true}}, {}, "Software\\Acme\\Driver"},
        RegCase{"KeyOpenIgnoresOneLeadingBackslash", "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,\\Software\\Acme\nREG_VAL_WRITE,STRING,V,1",
                "", {}, false, {{HKEY_CURRENT_USER, kAcme, "V", sz("1")}}, {}, {}, "\\Software\\Acme"},
        RegCase{"KeyCreateSetsThePathForTheValueCommands",
                "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Acme\\Sub\nREG_VAL_WRITE,INTEGER,Count,3", "", {}, false,
                {{HKEY_CURRENT_USER, "Software\\Acme\\Sub", "Count", dword(3)}}, {}, {}, "Software\\Acme\\Sub"},
        RegCase{"KeyCreateOfAnExistingKeyKeepsItsValues", "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\Acme", "", {},
                false, {{HKEY_CURRENT_USER, kAcme, "Old", sz("kept")}}, {}, {{HKEY_CURRENT_USER, kAcme, "Old", sz("kept")}}},
        RegCase{"KeyExistFindsAKeyAnyCaseAndBackslash", "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,\\SOFTWARE\\acme", "", {}, false,
                {}, {}, {{HKEY_CURRENT_USER, kAcme}}},
        RegCase{"KeyExistOfAMissingKeySetsErrorFlag", "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,Software\\Nowhere", "", {}, true},
        RegCase{"KeyExistDoesNotCreate", "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,Software\\Nowhere", "", {}, true, {},
                {{HKEY_CURRENT_USER, "Software\\Nowhere", false}}},
        RegCase{"KeyExistDoesNotClearErrorFlag", "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,Software\\Nowhere\nREG_KEY_EXIST,Software",
                "", {}, true},
        RegCase{"KeyDelRemovesTheWholeSubtree", "REG_SET_ROOT,HKCU\nREG_KEY_DEL,Software\\Acme", "", {}, false, {},
                {{HKEY_CURRENT_USER, kAcme, false}, {HKEY_CURRENT_USER, "Software", true}},
                {{HKEY_CURRENT_USER, "Software\\Acme\\A\\B\\C", "deep", sz("1")},
                 {HKEY_CURRENT_USER, "Software\\Acme\\A", "mid", dword(2)},
                 {HKEY_CURRENT_USER, "Software\\Acme\\Z", "", {}},
                 {HKEY_CURRENT_USER, kAcme, "top", sz("3")}}},
        RegCase{"KeyDelOfAMissingKeyLeavesErrorFlagClear", "REG_SET_ROOT,HKCU\nREG_KEY_DEL,Software\\Nowhere", "", {}, false},
        RegCase{"KeyDelOfAMissingKeyLeavesErrorFlagSet",
                "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,Software\\Nowhere\nREG_KEY_DEL,Software\\Nowhere", "", {}, true},
        RegCase{"KeyDelOfTheRootIsRefused", "REG_SET_ROOT,HKCU\nREG_KEY_DEL,\\", "", {}, true, {},
                {{HKEY_CURRENT_USER, "Software", true}}},
        RegCase{"KeyCreateOfAnEmptyNameIsRefused", "REG_SET_ROOT,HKCU\nREG_KEY_CREATE,Software\\\\Acme",
                "REG KEY NOT CREATED", {}, {}, {}, {}, {}, "Software\\\\Acme"}),
    caseName);

// --- values: existence and deletion ----------------------------------------------------
const std::vector<Preset> kVersionPreset = {{HKEY_CURRENT_USER, kAcme, "Version", sz("2.1")}};

// The preset holds just Version, so Build and the default value, named by #NULL, are missing.
// VERSION still finds it, as case does not matter in names. A missing value sets ErrorFlag in both
// commands, but a missing key is handled differently: REG_VAL_EXIST sets the flag, while
// REG_VAL_DEL ends the run. To get a path without a key, the scripts open the key and then delete
// it, because REG_KEY_OPEN would create a missing one.
INSTANTIATE_TEST_SUITE_P(
    ValueExistence, RegCaseTest,
    ::testing::Values(
        RegCase{"ValExistFindsAValue", "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\nREG_VAL_EXIST,VERSION", "", {},
                false, {}, {}, kVersionPreset},
        RegCase{"ValExistOfAMissingValueSetsErrorFlag",
                "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\nREG_VAL_EXIST,Build", "", {}, true, {}, {}, kVersionPreset},
        RegCase{"ValExistOfAMissingKeySetsErrorFlag",
                "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\nREG_KEY_DEL,Software\\Acme\nREG_VAL_EXIST,Version", "", {},
                true, {}, {{HKEY_CURRENT_USER, kAcme, false}}, kVersionPreset},
        RegCase{"ValExistOfTheDefaultValue", "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\nREG_VAL_EXIST,#NULL", "", {}, true,
                {}, {}, kVersionPreset},
        RegCase{"ValDelRemovesTheValue", "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\nREG_VAL_DEL,Version", "", {},
                false, {{HKEY_CURRENT_USER, kAcme, "Version", std::nullopt}}, {{HKEY_CURRENT_USER, kAcme, true}},
                kVersionPreset},
        RegCase{"ValDelOfAMissingValueSetsErrorFlag",
                "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\nREG_VAL_DEL,Build", "", {}, true,
                {{HKEY_CURRENT_USER, kAcme, "Version", sz("2.1")}}, {}, kVersionPreset},
        RegCase{"ValDelOfADeletedKeyIsFatal",
                "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,\\Software\\Acme\nREG_KEY_DEL,Software\\Acme\nREG_VAL_DEL,Version",
                "REG KEY NOT FOUND\\Software\\Acme", {}, {}, {}, {}, kVersionPreset}),
    caseName);

// --- values: the eight types written and read ---------------------------------------------
const std::string kOpen = "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\\Acme\n";

// Builds data of an exact length for the limit of a BINARY read: 255 bytes come back, 256 are
// stored but end the run when read. The parentheses matter, as braces would make a string of two
// characters.
std::string bytesText(std::size_t count, char c) { return std::string(count, c); }

// A missing value reads as empty for STRING and BINARY, but is fatal for INTEGER and BOOLEAN. A
// write puts its text in REGVALUE, even for an unknown type word that stores nothing; a failed
// conversion or a missing key leaves REGVALUE alone. A read with an unknown type word gives the
// result of the previous read again: after reading first and writing 9, REGVALUE is first and not
// 9. An INTEGER in hex fills 32 bits, so $FFFFFFFF reads back as -1, while $100000000 is fatal.
INSTANTIATE_TEST_SUITE_P(
    Types, RegCaseTest,
    ::testing::Values(
        RegCase{"BooleanTrueInOtherCaseStoresZero", kOpen + "REG_VAL_WRITE,BOOLEAN,Flag,True", "", {{"REGVALUE", "True"}},
                false, {{HKEY_CURRENT_USER, kAcme, "Flag", dword(0)}}},
        RegCase{"BooleanTRUEStoresOne", kOpen + "REG_VAL_WRITE,boolean,Flag,TRUE\nREG_VAL_READ,BOOLEAN,Flag", "",
                {{"REGVALUE", "TRUE"}}, false, {{HKEY_CURRENT_USER, kAcme, "Flag", dword(1)}}},
        RegCase{"BooleanReadsAnyNonZeroAsTrue", kOpen + "REG_VAL_READ,BOOLEAN,Flag", "", {{"REGVALUE", "TRUE"}}, false, {},
                {}, {{HKEY_CURRENT_USER, kAcme, "Flag", dword(7)}}},
        RegCase{"BooleanReadsZeroAsFalse", kOpen + "REG_VAL_WRITE,BOOLEAN,Flag,yes\nREG_VAL_READ,BOOLEAN,Flag", "",
                {{"REGVALUE", "FALSE"}}},
        RegCase{"BinaryStoresTheTextBytes", kOpen + "REG_VAL_WRITE,BINARY,Raw,ABC\nREG_VAL_READ,BINARY,Raw", "",
                {{"REGVALUE", "ABC"}}, false, {{HKEY_CURRENT_USER, kAcme, "Raw", binary({0x41, 0x42, 0x43})}}},
        RegCase{"BinaryReadStopsAtTheFirstZero", kOpen + "REG_VAL_READ,BINARY,Raw", "", {{"REGVALUE", "AB"}}, false, {},
                {}, {{HKEY_CURRENT_USER, kAcme, "Raw", binary({'A', 'B', 0, 'C', 'D'})}}},
        RegCase{"BinaryOf255BytesIsRead", kOpen + "REG_VAL_WRITE,BINARY,Raw," + bytesText(255, 'x') +
                                              "\nREG_VAL_READ,BINARY,Raw",
                "", {{"REGVALUE", bytesText(255, 'x')}}, false,
                {{HKEY_CURRENT_USER, kAcme, "Raw", binary(Bytes(255, 'x'))}}},
        RegCase{"BinaryOf256BytesIsWrittenButNotRead", kOpen + "REG_VAL_WRITE,BINARY,Raw," + bytesText(256, 'x') +
                                                           "\nREG_VAL_READ,BINARY,Raw",
                "REG_VAL_READ", {{"REGVALUE", bytesText(256, 'x')}}, {},
                {{HKEY_CURRENT_USER, kAcme, "Raw", binary(Bytes(256, 'x'))}}},
        RegCase{"BinaryMissingReadsEmpty", kOpen + "REG_VAL_WRITE,STRING,S,x\nREG_VAL_READ,STRING,S\nREG_VAL_READ,BINARY,None",
                "", {{"REGVALUE", ""}}, false},
        RegCase{"BinaryOfAStringValueIsFatal", kOpen + "REG_VAL_READ,BINARY,Version", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "Version", sz("2.1")}}},
        RegCase{"StringMissingReadsEmpty", kOpen + "REG_VAL_WRITE,STRING,S,x\nREG_VAL_READ,STRING,S\nREG_VAL_READ,STRING,None",
                "", {{"REGVALUE", ""}}, false},
        RegCase{"StringRoundTrip", kOpen + "REG_VAL_WRITE,STRING,Path,C:\\Program Files\\Acme\nREG_VAL_READ,STRING,PATH",
                "", {{"REGVALUE", "C:\\Program Files\\Acme"}}, false,
                {{HKEY_CURRENT_USER, kAcme, "Path", sz("C:\\Program Files\\Acme")}}},
        RegCase{"StringEmptyDataStoresAnEmptyString", kOpen + "REG_VAL_WRITE,STRING,,#NULL", "", {{"REGVALUE", ""}}, false,
                {{HKEY_CURRENT_USER, kAcme, "", sz("")}}},
        RegCase{"StringReadsExpandSzUnexpanded", kOpen + "REG_VAL_READ,STRING,Where", "",
                {{"REGVALUE", "%SystemRoot%\\System32"}}, false, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "Where", {winsys::REG_EXPAND_SZ, bytesOf(std::string("%SystemRoot%\\System32\0", 23))}}}},
        RegCase{"StringOfADwordIsFatal", kOpen + "REG_VAL_READ,STRING,N", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "N", dword(1)}}},
        RegCase{"StringReplacesAValueOfAnotherType", kOpen + "REG_VAL_WRITE,STRING,N,one", "", {}, false,
                {{HKEY_CURRENT_USER, kAcme, "N", sz("one")}}, {}, {{HKEY_CURRENT_USER, kAcme, "N", dword(1)}}},
        RegCase{"IntegerNegativeRoundTrip", kOpen + "REG_VAL_WRITE,INTEGER,N,-5\nREG_VAL_READ,INTEGER,N", "",
                {{"REGVALUE", "-5"}}, false, {{HKEY_CURRENT_USER, kAcme, "N", dword(0xFFFFFFFBu)}}},
        RegCase{"IntegerHexRoundTrip", kOpen + "REG_VAL_WRITE,INTEGER,N,$FF\nREG_VAL_READ,INTEGER,N", "",
                {{"REGVALUE", "255"}}, false, {{HKEY_CURRENT_USER, kAcme, "N", dword(255)}}},
        RegCase{"IntegerHexTopBitReadsNegative", kOpen + "REG_VAL_WRITE,INTEGER,N,$FFFFFFFF\nREG_VAL_READ,INTEGER,N", "",
                {{"REGVALUE", "-1"}}, false, {{HKEY_CURRENT_USER, kAcme, "N", dword(0xFFFFFFFFu)}}},
        RegCase{"IntegerLimits", kOpen + "REG_VAL_WRITE,INTEGER,Lo,-2147483648\nREG_VAL_WRITE,INTEGER,Hi,2147483647\n"
                                        "REG_VAL_READ,INTEGER,Lo",
                "", {{"REGVALUE", "-2147483648"}}, false,
                {{HKEY_CURRENT_USER, kAcme, "Lo", dword(0x80000000u)}, {HKEY_CURRENT_USER, kAcme, "Hi", dword(0x7FFFFFFFu)}}},
        RegCase{"IntegerOutOfRangeIsFatal", kOpen + "REG_VAL_WRITE,INTEGER,N,2147483648", "REG_VAL_WRITE",
                {{"REGVALUE", ""}}, {}, {{HKEY_CURRENT_USER, kAcme, "N", std::nullopt}}},
        RegCase{"IntegerTooManyHexDigitsIsFatal", kOpen + "REG_VAL_WRITE,INTEGER,N,$100000000", "REG_VAL_WRITE", {}, {},
                {{HKEY_CURRENT_USER, kAcme, "N", std::nullopt}}},
        RegCase{"IntegerNotANumberIsFatal", kOpen + "REG_VAL_WRITE,INTEGER,N,12a", "REG_VAL_WRITE", {{"REGVALUE", ""}}, {},
                {{HKEY_CURRENT_USER, kAcme, "N", std::nullopt}}},
        RegCase{"IntegerEmptyIsFatal", kOpen + "REG_VAL_WRITE,INTEGER,N,#NULL", "REG_VAL_WRITE"},
        RegCase{"IntegerMissingIsFatal", kOpen + "REG_VAL_READ,INTEGER,None", "REG_VAL_READ", {{"REGVALUE", ""}}},
        RegCase{"IntegerOfAStringIsFatal", kOpen + "REG_VAL_READ,INTEGER,Version", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "Version", sz("5")}}},
        RegCase{"IntegerOfFourBinaryBytesIsFatal", kOpen + "REG_VAL_READ,INTEGER,N", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "N", binary(dwordBytes(5))}}},
        RegCase{"BooleanMissingIsFatal", kOpen + "REG_VAL_READ,BOOLEAN,None", "REG_VAL_READ"},
        RegCase{"UnknownTypeWordReadKeepsThePreviousRead",
                kOpen + "REG_VAL_WRITE,STRING,S,first\nREG_VAL_READ,STRING,S\nREG_VAL_WRITE,INTEGER,N,9\n"
                        "REG_VAL_READ,DWORD,N",
                "", {{"REGVALUE", "first"}}, false},
        RegCase{"UnknownTypeWordWriteStoresNothing", kOpen + "REG_VAL_WRITE,DWORD,N,5", "", {{"REGVALUE", "5"}}, false,
                {{HKEY_CURRENT_USER, kAcme, "N", std::nullopt}}},
        RegCase{"ReadOfADeletedKeySetsErrorFlagAndKeepsRegvalue",
                kOpen + "REG_VAL_WRITE,STRING,S,before\nREG_VAL_READ,STRING,S\nREG_KEY_DEL,Software\\Acme\n"
                        "REG_VAL_READ,STRING,S",
                "", {{"REGVALUE", "before"}}, true},
        RegCase{"WriteOfADeletedKeySetsErrorFlagAndKeepsRegvalue",
                kOpen + "REG_VAL_WRITE,STRING,S,before\nREG_KEY_DEL,Software\\Acme\nREG_VAL_WRITE,STRING,S,after", "",
                {{"REGVALUE", "before"}}, true, {}, {{HKEY_CURRENT_USER, kAcme, false}}},
        RegCase{"ReadNeedsTwoParameters", kOpen + "REG_VAL_READ,STRING", "Incorrect number of params for REG_VAL_READ"},
        RegCase{"WriteNeedsThreeParameters", kOpen + "REG_VAL_WRITE,STRING,a,b,c",
                "Incorrect number of params for REG_VAL_WRITE"},
        RegCase{"FatalHandlerTakesAConversionFailure",
                kOpen + "REG_VAL_WRITE,FLOAT,F,abc\n#AFTER,no\n:ON_FATAL_ERROR\n#HANDLED,yes", "", {{"HANDLED", "yes"},
                {"AFTER", std::nullopt}}}),
    caseName);

// --- values: the 8-byte forms ----------------------------------------------------------------
// 15 December 2026 is day 46371 after 30 December 1899; 14:05:09 is 50709 s of 86400.
const double kDay = 46371;
// The seconds are 14 * 3600 + 5 * 60 + 9 = 50709. The operands are written with a decimal point
// because an integer division would give 0.
const double kTime = 50709.0 / 86400.0;

// Whole days stand before the point and the time of day after it, so 2.5 is 01/01/1900 at noon.
// Before the epoch the time is still counted forward from midnight but added to the size of the
// number: 12/29/1899 06:00:00 is -1.25, not -0.75. A read takes exactly eight bytes of REG_BINARY;
// four bytes, nine bytes or a REG_DWORD of eight end the run. The cases without a full year and
// with #NOW expect the run to take place in 2026, on 12/15 at 10:00:00. The comma in 3\,5 is
// escaped to stay in one parameter.
INSTANTIATE_TEST_SUITE_P(
    EightBytes, RegCaseTest,
    ::testing::Values(
        RegCase{"DateRoundTrip", kOpen + "REG_VAL_WRITE,DATE,D,12/15/2026\nREG_VAL_READ,DATE,D", "",
                {{"REGVALUE", "12/15/2026"}}, false, {{HKEY_CURRENT_USER, kAcme, "D", eight(kDay)}}},
        RegCase{"DateWithoutLeadingZeros", kOpen + "REG_VAL_WRITE,DATE,D,1/5/2026\nREG_VAL_READ,DATE,D", "",
                {{"REGVALUE", "01/05/2026"}}, false, {{HKEY_CURRENT_USER, kAcme, "D", eight(46027)}}},
        RegCase{"DateWithATwoDigitYear", kOpen + "REG_VAL_WRITE,DATE,D,12/15/26", "", {}, false,
                {{HKEY_CURRENT_USER, kAcme, "D", eight(kDay)}}},
        RegCase{"DateWithoutAYearIsThisYear", kOpen + "REG_VAL_WRITE,DATE,D,12/15", "", {}, false,
                {{HKEY_CURRENT_USER, kAcme, "D", eight(kDay)}}},
        RegCase{"DateOfTheEpochIsZero", kOpen + "REG_VAL_WRITE,DATE,D,12/30/1899", "", {}, false,
                {{HKEY_CURRENT_USER, kAcme, "D", eight(0)}}},
        RegCase{"DateBeforeTheEpochIsNegative", kOpen + "REG_VAL_WRITE,DATE,D,12/29/1899\nREG_VAL_READ,DATE,D", "",
                {{"REGVALUE", "12/29/1899"}}, false, {{HKEY_CURRENT_USER, kAcme, "D", eight(-1)}}},
        RegCase{"DateInAnotherOrderIsFatal", kOpen + "REG_VAL_WRITE,DATE,D,31/12/2026", "REG_VAL_WRITE", {}, {},
                {{HKEY_CURRENT_USER, kAcme, "D", std::nullopt}}},
        RegCase{"DateOfFebruary30IsFatal", kOpen + "REG_VAL_WRITE,DATE,D,2/30/2026", "REG_VAL_WRITE"},
        RegCase{"DateWithATimeIsFatal", kOpen + "REG_VAL_WRITE,DATE,D,12/15/2026 10:00", "REG_VAL_WRITE"},
        RegCase{"DateOfTextIsFatal", kOpen + "REG_VAL_WRITE,DATE,D,tomorrow", "REG_VAL_WRITE"},
        RegCase{"DateTimeRoundTripInTheNowForm",
                kOpen + "REG_VAL_WRITE,DATETIME,T,12/15/2026 14:05:09\nREG_VAL_READ,DATETIME,T", "",
                {{"REGVALUE", "12/15/2026 14:05:09"}}, false, {{HKEY_CURRENT_USER, kAcme, "T", eight(kDay + kTime)}}},
        RegCase{"DateTimeOfNowReadsBackAsNowShowedIt", kOpen + "#START,#NOW\nREG_VAL_WRITE,DATETIME,T,#START\nREG_VAL_READ,DATETIME,T",
                "", {{"REGVALUE", "12/15/2026 10:00:00"}}, false,
                {{HKEY_CURRENT_USER, kAcme, "T", eight(kDay + 10.0 / 24)}}},
        RegCase{"DateTimeOfADateAloneIsMidnight", kOpen + "REG_VAL_WRITE,DATETIME,T,12/15/2026\nREG_VAL_READ,DATETIME,T",
                "", {{"REGVALUE", "12/15/2026 00:00:00"}}, false, {{HKEY_CURRENT_USER, kAcme, "T", eight(kDay)}}},
        RegCase{"DateTimeBeforeTheEpochCountsTheTimeForward",
                kOpen + "REG_VAL_WRITE,DATETIME,T,12/29/1899 06:00:00\nREG_VAL_READ,DATETIME,T", "",
                {{"REGVALUE", "12/29/1899 06:00:00"}}, false, {{HKEY_CURRENT_USER, kAcme, "T", eight(-1.25)}}},
        RegCase{"DateTimeReadOfADateValue", kOpen + "REG_VAL_READ,DATETIME,T", "", {{"REGVALUE", "01/01/1900 12:00:00"}},
                false, {}, {}, {{HKEY_CURRENT_USER, kAcme, "T", eight(2.5)}}},
        RegCase{"DateTimeWithAnHourOf24IsFatal", kOpen + "REG_VAL_WRITE,DATETIME,T,12/15/2026 24:00:00", "REG_VAL_WRITE"},
        RegCase{"TimeRoundTrip", kOpen + "REG_VAL_WRITE,TIME,T,14:05:09\nREG_VAL_READ,TIME,T", "", {{"REGVALUE", "14:05:09"}},
                false, {{HKEY_CURRENT_USER, kAcme, "T", eight(kTime)}}},
        RegCase{"TimeOfSixIsAQuarterDay", kOpen + "REG_VAL_WRITE,TIME,T,6:00\nREG_VAL_READ,TIME,T", "",
                {{"REGVALUE", "06:00:00"}}, false, {{HKEY_CURRENT_USER, kAcme, "T", eight(0.25)}}},
        RegCase{"TimeWithPmDesignator", kOpen + "REG_VAL_WRITE,TIME,T,2:05:09 pm\nREG_VAL_READ,TIME,T", "",
                {{"REGVALUE", "14:05:09"}}, false, {{HKEY_CURRENT_USER, kAcme, "T", eight(kTime)}}},
        RegCase{"TimeReadIgnoresTheDate", kOpen + "REG_VAL_READ,TIME,T", "", {{"REGVALUE", "14:05:09"}}, false, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "T", eight(kDay + kTime)}}},
        RegCase{"TimeOutOfRangeIsFatal", kOpen + "REG_VAL_WRITE,TIME,T,25:00", "REG_VAL_WRITE"},
        RegCase{"TimeWithSixtyMinutesIsFatal", kOpen + "REG_VAL_WRITE,TIME,T,10:60", "REG_VAL_WRITE"},
        RegCase{"FloatRoundTrip", kOpen + "REG_VAL_WRITE,FLOAT,F,3.5\nREG_VAL_READ,FLOAT,F", "", {{"REGVALUE", "3.5"}}, false,
                {{HKEY_CURRENT_USER, kAcme, "F", binary({0, 0, 0, 0, 0, 0, 0x0C, 0x40})}}},
        RegCase{"FloatNegativeWithExponent", kOpen + "REG_VAL_WRITE,FLOAT,F,-1.5e3\nREG_VAL_READ,FLOAT,F", "",
                {{"REGVALUE", "-1500"}}, false, {{HKEY_CURRENT_USER, kAcme, "F", eight(-1500)}}},
        RegCase{"FloatOneTenthReadsShort", kOpen + "REG_VAL_WRITE,FLOAT,F,0.1\nREG_VAL_READ,FLOAT,F", "",
                {{"REGVALUE", "0.1"}}, false, {{HKEY_CURRENT_USER, kAcme, "F", eight(0.1)}}},
        RegCase{"FloatReadsFifteenDigits", kOpen + "REG_VAL_READ,FLOAT,F", "", {{"REGVALUE", "0.333333333333333"}}, false,
                {}, {}, {{HKEY_CURRENT_USER, kAcme, "F", eight(1.0 / 3.0)}}},
        RegCase{"FloatReadsLargeNumbersScientific", kOpen + "REG_VAL_READ,FLOAT,F", "", {{"REGVALUE", "1.5E20"}}, false, {},
                {}, {{HKEY_CURRENT_USER, kAcme, "F", eight(1.5e20)}}},
        RegCase{"FloatWithACommaIsFatal", kOpen + "REG_VAL_WRITE,FLOAT,F,3\\,5", "REG_VAL_WRITE", {}, {},
                {{HKEY_CURRENT_USER, kAcme, "F", std::nullopt}}},
        RegCase{"FloatOfTextIsFatal", kOpen + "REG_VAL_WRITE,FLOAT,F,abc", "REG_VAL_WRITE"},
        RegCase{"FloatBeyondADoubleIsFatal", kOpen + "REG_VAL_WRITE,FLOAT,F,1e400", "REG_VAL_WRITE"},
        RegCase{"FloatOfFourBytesIsFatal", kOpen + "REG_VAL_READ,FLOAT,F", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "F", binary(dwordBytes(1))}}},
        RegCase{"DateOfNineBytesIsFatal", kOpen + "REG_VAL_READ,DATE,D", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "D", binary(Bytes(9, 0))}}},
        RegCase{"DateOfADwordIsFatal", kOpen + "REG_VAL_READ,DATE,D", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "D", {winsys::REG_DWORD, Bytes(8, 0)}}}},
        RegCase{"DateBeyondTheYear9999IsFatal", kOpen + "REG_VAL_READ,DATE,D", "REG_VAL_READ", {}, {}, {}, {},
                {{HKEY_CURRENT_USER, kAcme, "D", eight(3e6)}}},
        RegCase{"TimeMissingIsFatal", kOpen + "REG_VAL_READ,TIME,None", "REG_VAL_READ"}),
    caseName);

// --- RUNONCE ----------------------------------------------------------------------------------
constexpr const char* kRunOnce = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// A fixture of its own, because GoogleTest ties a table to the body of one TEST_P and these cases
// need program files in place of presets.
class RunOnceTest : public RegistryScriptTest, public ::testing::WithParamInterface<RegCase> {};

TEST_P(RunOnceTest, WritesTheEntry) {
  // RUNONCE refuses a program that does not exist, so both files are written ahead of the script.
  // The cases that expect a refusal name another file, or the directory C:\Setup itself.
  writeMachineFile("C:\\Setup\\setup.exe", "program");
  writeMachineFile("C:\\Program Files\\Acme Driver\\install.exe", "program");
  const RegCase& c = GetParam();
  ScriptRun r = run(c.script);
  if (c.fatal.empty()) {
    EXPECT_EQ(r.status, 0);
    // The message is evaluated only when the check fails, and then there is at least one box, so
    // front() needs no test for an empty list here.
    EXPECT_TRUE(r.ui->boxes.empty()) << r.ui->boxes.front();
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.ui->boxes, std::vector<std::string>{"Tarvex|FATAL ERROR " + c.fatal});
  }
  // Of the expected results, this body reads fatal and values. Variables, ErrorFlag, keys, presets
  // or a key path given in a RUNONCE case would go unchecked.
  for (const ExpectValue& v : c.values) EXPECT_EQ(value(v.root, v.path, v.name), v.stored) << v.name;
}

// The entry is the program as the script spelled it, one blank and the next parameter, without
// quotes even when the path has blanks. Parameters after that are dropped: /S,/Q,/R leaves /S.
// Variables are replaced in all three parameters, while a folder id in the entry name stays as it
// is. The entry goes under the machine root whatever REG_SET_ROOT chose, and the fatal text has
// the keyword in capitals even for runonce.
INSTANTIATE_TEST_SUITE_P(
    Entries, RunOnceTest,
    ::testing::Values(
        RegCase{"ProgramAndArgument", "RUNONCE,AcmeSetup,C:\\Setup\\setup.exe,/S", "", {}, {},
                {{HKEY_LOCAL_MACHINE, kRunOnce, "AcmeSetup", sz("C:\\Setup\\setup.exe /S")}}},
        RegCase{"ProgramAlone", "RUNONCE,AcmeSetup,c:\\setup\\SETUP.EXE", "", {}, {},
                {{HKEY_LOCAL_MACHINE, kRunOnce, "AcmeSetup", sz("c:\\setup\\SETUP.EXE")}}},
        RegCase{"FurtherParametersIgnored", "RUNONCE,AcmeSetup,C:\\Setup\\setup.exe,/S,/Q,/R", "", {}, {},
                {{HKEY_LOCAL_MACHINE, kRunOnce, "AcmeSetup", sz("C:\\Setup\\setup.exe /S")}}},
        RegCase{"PathWithBlanksWrittenWithoutQuotes", "RUNONCE,Acme,C:\\Program Files\\Acme Driver\\install.exe,/quiet",
                "", {}, {}, {{HKEY_LOCAL_MACHINE, kRunOnce, "Acme", sz("C:\\Program Files\\Acme Driver\\install.exe /quiet")}}},
        RegCase{"VariablesInEveryParameter", "#DIR,C:\\Setup\n#NAME,Acme\n#ARG,/S\nRUNONCE,#NAME,#DIR\\setup.exe,#ARG", "",
                {}, {}, {{HKEY_LOCAL_MACHINE, kRunOnce, "Acme", sz("C:\\Setup\\setup.exe /S")}}},
        RegCase{"EntryNameNotExpanded", "RUNONCE,idDesktop,C:\\Setup\\setup.exe", "", {}, {},
                {{HKEY_LOCAL_MACHINE, kRunOnce, "idDesktop", sz("C:\\Setup\\setup.exe")}}},
        RegCase{"IndependentOfTheRoot", "REG_SET_ROOT,HKCU\nREG_KEY_OPEN,Software\nRUNONCE,Acme,C:\\Setup\\setup.exe", "",
                {}, {}, {{HKEY_LOCAL_MACHINE, kRunOnce, "Acme", sz("C:\\Setup\\setup.exe")},
                         {HKEY_CURRENT_USER, kRunOnce, "Acme", std::nullopt}}},
        RegCase{"MissingProgramIsFatal", "RUNONCE,Acme,C:\\Setup\\missing.exe,/S", "Invalid file for RUNONCE", {}, {},
                {{HKEY_LOCAL_MACHINE, kRunOnce, "Acme", std::nullopt}}},
        RegCase{"DirectoryIsNoProgram", "RUNONCE,Acme,C:\\Setup", "Invalid file for RUNONCE", {}, {},
                {{HKEY_LOCAL_MACHINE, kRunOnce, "Acme", std::nullopt}}},
        RegCase{"LowerCaseKeywordNamesTheCommand", "runonce,Acme,C:\\Setup\\none.exe", "Invalid file for RUNONCE"},
        RegCase{"OneParameterIsCounted", "RUNONCE,Acme", "Incorrect number of params for RUNONCE"}),
    caseName);

TEST_F(RegistryScriptTest, RunOnceWithoutTheRunOnceKeyIsFatal) {
  writeMachineFile("C:\\Setup\\setup.exe", "program");
  // The missing key is what the test is about, so a failed deletion has to stop it here. The
  // program exists, which leaves the registry as the only reason for the fatal box.
  ASSERT_EQ(registry().deleteTree(winsys::HKEY_LOCAL_MACHINE, kRunOnce), winsys::ERROR_SUCCESS);
  ScriptRun r = run("RUNONCE,Acme,C:\\Setup\\setup.exe");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.ui->boxes, std::vector<std::string>{"Tarvex|FATAL ERROR RUNONCE"});
  EXPECT_FALSE(keyExists(winsys::HKEY_LOCAL_MACHINE, kRunOnce)) << "opened without creation";
}

// The folder is asked from the machine and used both for the program file and for the expected
// entry, so the test does not depend on where the folder lies. The id is replaced at the start of
// the program path and also inside /dir=idFonts, but the entry name keeps the text idFonts.
TEST_F(RegistryScriptTest, RunOnceExpandsFolderIdsInProgramAndArguments) {
  constexpr int kCsidlFonts = 0x14;
  const auto fonts = machine().specialFolder(kCsidlFonts);
  // Without a folder the dereferences below would be undefined, so the test ends here.
  ASSERT_TRUE(fonts);
  writeMachineFile(*fonts + "\\setup.exe", "program");
  ScriptRun r = run("RUNONCE,idFonts,idFonts\\setup.exe,/dir=idFonts");
  EXPECT_EQ(r.status, 0) << (r.ui->boxes.empty() ? "" : r.ui->boxes.front());
  EXPECT_EQ(value(winsys::HKEY_LOCAL_MACHINE, kRunOnce, "idFonts"),
            sz(*fonts + "\\setup.exe /dir=" + *fonts));
}

// The second REG_SET_ROOT changes the root and leaves the path of REG_KEY_OPEN in place.
// REG_KEY_EXIST looks up its own parameter and does not store it, so the path is still
// Software\Acme at the end.
TEST_F(RegistryScriptTest, RegistryRootAndPathLiveForTheRun) {
  ScriptRun r = run(kOpen + "REG_VAL_WRITE,STRING,A,1\nREG_SET_ROOT,HKLM\nREG_KEY_EXIST,SOFTWARE");
  EXPECT_EQ(r.status, 0);
  // RegistryRoot is empty until REG_SET_ROOT has run, so its presence is asserted before the value
  // is read.
  ASSERT_TRUE(r.form->RegistryRoot);
  EXPECT_EQ(*r.form->RegistryRoot, winsys::HKEY_LOCAL_MACHINE);
  EXPECT_EQ(r.form->RegistryKeyPath, "Software\\Acme");
  EXPECT_FALSE(r.form->ErrorFlag);
}

// The key is missing, so REG_KEY_EXIST sets the flag and ONERROR jumps to :INSTALL, past both the
// assignment of present and the GOTO. Had the key been found, the run would have gone to :END with
// STATE as present and nothing written.
TEST_F(RegistryScriptTest, ErrorFlagDrivesOnError) {
  ScriptRun r = run(
      "REG_SET_ROOT,HKCU\nREG_KEY_EXIST,Software\\Acme\nONERROR,INSTALL\n#STATE,present\nGOTO,END\n"
      ":INSTALL\nREG_KEY_CREATE,Software\\Acme\nREG_VAL_WRITE,STRING,Installed,yes\n#STATE,installed\n:END");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.var("STATE"), "installed");
  // Shows that the commands after the label really ran with the root chosen before the jump.
  EXPECT_EQ(value(winsys::HKEY_CURRENT_USER, "Software\\Acme", "Installed"), sz("yes"));
}

}  // namespace
}  // namespace tarvex::test
