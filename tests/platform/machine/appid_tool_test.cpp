// winsys appid show: an application identifier's endpoint and both
// permission values, read and named as an administrator checks what an
// installation granted; a program's key leading to its identifier; values
// that are missing, of the wrong type or no descriptor.
#include <gtest/gtest.h>

#include "machine_test_support.h"
#include "winsys/registry.h"
#include "winsys/security_descriptor.h"
#include "winsys/security_id.h"

namespace {

using namespace machine_test;
using namespace winsys;

const std::string kTool = WINSYS_TOOL_PATH;
const std::string kAppId = "{56FA2981-AD3E-11D1-AC6D-00A0C9669BC0}";

// Builds the bytes as they are stored in a REG_BINARY value. No group and no SACL are set, which
// the tool shows as "group: none" and "SACL: not present".
std::vector<std::uint8_t> grantDescriptor() {
  SecurityDescriptor descriptor;
  descriptor.owner = sidFromText(kAdministratorsSidText);
  Acl dacl(128);
  // The allow entry goes in before the deny entry, and the tool is expected to list them in that
  // stored order.
  EXPECT_EQ(dacl.addAccessAllowedAce(COM_RIGHTS_EXECUTE, sidFromText(kAdministratorsSidText)), ERROR_SUCCESS);
  Ace deny;
  deny.type = ACCESS_DENIED_ACE_TYPE;
  deny.mask = COM_RIGHTS_EXECUTE;
  // With no account to name it, the tool prints the bare SID, whereas the administrators' SID gets
  // its name in front.
  deny.sid = sidFromText("S-1-5-21-1-2-3-4242");  // no account of the machine
  EXPECT_EQ(dacl.addAce(deny), ERROR_SUCCESS);
  descriptor.setDacl(true, dacl);
  return makeSelfRelative(descriptor);
}

class AppIdTool : public ::testing::Test {
 protected:
  void SetUp() override { machine_ = createMachine(dir_.path() / "m", OsPreset::W2k); }

  // Writes below HKEY_CLASSES_ROOT\AppID, where identifiers and program names are both keys. An
  // empty name sets the key's default value. A failed ASSERT ends this method but not the calling
  // test.
  void write(const std::string& subkey, const std::string& name, std::uint32_t type, std::vector<std::uint8_t> data) {
    HKEY key = 0;
    ASSERT_EQ(machine_->registry().createKey(HKEY_CLASSES_ROOT, "AppID\\" + subkey, REG_OPTION_NON_VOLATILE,
                                             KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    ASSERT_EQ(machine_->registry().setValue(key, name, type, std::move(data)), ERROR_SUCCESS);
    machine_->registry().closeKey(key);
  }
  // Leaves machine_ null, so all write() calls of a test have to come before it.
  RunResult show(const std::string& appId) {
    machine_.reset();  // the tool opens the machine itself
    return runProgram(kTool, {"appid", "show", appId, "--machine", (dir_.path() / "m").string()});
  }

  TempDir dir_;
  std::unique_ptr<Machine> machine_;
};

TEST_F(AppIdTool, NamesTheEndpointAndThePrincipalsOfBothValues) {
  // The default value is the title shown in parentheses after the identifier.
  write(kAppId, "", REG_SZ, regString("Traffic class control"));
  write(kAppId, "Endpoints", REG_SZ, regString("ncacn_ip_tcp,0,47110"));
  write(kAppId, "AccessPermission", REG_BINARY, grantDescriptor());
  // Eight bytes, while the fixed header of a self-relative descriptor alone takes 20.
  write(kAppId, "LaunchPermission", REG_BINARY, {1, 0, 4, 0x80, 0xFF, 0, 0, 0});  // cut short
  // The program's key holds nothing but the identifier, which the tool has to follow to reach the
  // values above.
  write("BroltCtl.exe", "AppID", REG_SZ, regString(kAppId));
  SecurityDescriptor ignored;
  SecurityFormatError badLaunch;
  const std::vector<std::uint8_t> launchBytes{1, 0, 4, 0x80, 0xFF, 0, 0, 0};
  // Reads the same damaged bytes directly to obtain the reason, so the expected text follows
  // describe() and does not repeat its wording here.
  ASSERT_FALSE(readSelfRelative(launchBytes, &ignored, &badLaunch));
  const RunResult run = show("BroltCtl.exe");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // A damaged LaunchPermission does not stop the tool: it is reported in its place,
  // AccessPermission is still listed in full, and the exit code stays 0.
  const std::string expected = "AppID " + kAppId + " (Traffic class control)\n"
                               "Endpoints: ncacn_ip_tcp,0,47110\n"
                               "LaunchPermission: not a security descriptor, " + badLaunch.describe() +
                               ": it admits nobody\n"
                               "AccessPermission:\n"
                               "  owner: BUILTIN\\Administrators (S-1-5-32-544)\n"
                               "  group: none\n"
                               "  DACL: 2 entries\n"
                               "    allow 0x00000001 (execute) BUILTIN\\Administrators (S-1-5-32-544)\n"
                               "    deny 0x00000001 (execute) S-1-5-21-1-2-3-4242\n"
                               "  SACL: not present\n";
  EXPECT_EQ(run.out, expected);
}

TEST_F(AppIdTool, WithoutValuesTheDefaultsDecideAndTheServerIsNotOnTheNetwork) {
  write(kAppId, "LocalService", REG_SZ, regString("x"));
  // The text is a descriptor in string form, but the type is REG_SZ (1), so it is not read as one.
  // A missing value leaves the decision to the defaults, while one of the wrong type admits
  // nobody.
  write(kAppId, "AccessPermission", REG_SZ, regString("O:BAG:BAD:(A;;1;;;BA)"));
  const RunResult run = show(kAppId);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "AppID " + kAppId +
                         "\n"
                         "Endpoints: none (no remote access)\n"
                         "LaunchPermission: none (the machine-wide defaults decide)\n"
                         "AccessPermission: not a binary value (type 1): it admits nobody\n");
}

// name labels the case in a failure; message is the complete expected error output, not a part of
// it.
struct MissingCase {
  const char* name;
  std::string appId;
  std::string message;
};

TEST_F(AppIdTool, AnIdentifierOrProgramWithoutAKeyIsNamed) {
  // Points to an identifier for which no key is written, so the lookup fails at its second step.
  write("Orphan.exe", "AppID", REG_SZ, regString("{00000000-0000-0000-0000-000000000001}"));
  // This key exists but has only a RunAs value, so the lookup has no identifier to follow.
  write("Plain.exe", "RunAs", REG_SZ, regString("Interactive User"));
  // The loop runs the tool directly and not through show(), so the machine has to be closed here.
  machine_.reset();
  for (const MissingCase& missing :
       {MissingCase{"no key", kAppId, "winsys: appid: HKEY_CLASSES_ROOT\\AppID has no key '" + kAppId + "'\n"},
        MissingCase{"dangling", "Orphan.exe",
                    "winsys: appid: 'Orphan.exe' names {00000000-0000-0000-0000-000000000001}, which has no key\n"},
        MissingCase{"no AppID value", "Plain.exe",
                    "winsys: appid: the key of 'Plain.exe' has no AppID value naming an identifier\n"}}) {
    SCOPED_TRACE(missing.name);
    const RunResult run = runProgram(kTool, {"appid", "show", missing.appId, "--machine", (dir_.path() / "m").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, missing.message);
  }
}

}  // namespace
