// The log's masking of passwords, on its own.
#include <gtest/gtest.h>

#include <vector>

#include "engine/log_masking.h"

namespace tarvex::test {
namespace {

TEST(LogMasking, OnlyNetConnectsThirdParameterIsSecret) {
  EXPECT_TRUE(isSecretParam("NET_CONNECT", 2));
  for (std::size_t i : {0u, 1u, 3u}) EXPECT_FALSE(isSecretParam("NET_CONNECT", i));
  EXPECT_FALSE(isSecretParam("NET_DISCONNECT", 0));
  EXPECT_FALSE(isSecretParam("OUT_ADD", 2));
}

TEST(LogMasking, TheEchoedLineKeepsEverythingButThePassword) {
  struct Case {
    const char* line;
    const char* keyword;
    StringList raw;
    const char* echoed;
  };
  const Case cases[] = {
      {"net_connect,\\\\srv\\share,ann,pw,Z:", "NET_CONNECT", {"\\\\srv\\share", "ann", "pw", "Z:"},
       "net_connect,\\\\srv\\share,ann,********,Z:"},
      // An escaped comma in the password does not leak its tail.
      {"NET_CONNECT,\\\\s\\x,ann,a\\,b,Z:", "NET_CONNECT", {"\\\\s\\x", "ann", "a,b", "Z:"},
       "NET_CONNECT,\\\\s\\x,ann,********,Z:"},
      // Other parameters keep their escaped commas.
      {"NET_CONNECT,\\\\s\\x,a\\,n,pw,Z:", "NET_CONNECT", {"\\\\s\\x", "a,n", "pw", "Z:"},
       "NET_CONNECT,\\\\s\\x,a\\,n,********,Z:"},
      // Too few parameters to hold a password: as written.
      {"NET_CONNECT,\\\\s\\x,ann", "NET_CONNECT", {"\\\\s\\x", "ann"}, "NET_CONNECT,\\\\s\\x,ann"},
      {"OUT_ADD,a,b,pw", "OUT_ADD", {"a", "b", "pw"}, "OUT_ADD,a,b,pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(echoedLine(c.line, c.keyword, c.raw), c.echoed);
  }
}

TEST(LogMasking, SecretsAreMaskedWhereverTheyStand) {
  EXPECT_EQ(maskSecrets("pw=Secret1 and Secret1!", {"Secret1"}), "pw=******** and ********!");
  EXPECT_EQ(maskSecrets("nothing here", {"Secret1", ""}), "nothing here");
  // A secret that the mask itself contains does not loop.
  EXPECT_EQ(maskSecrets("**", {"*"}), "****************");
}

// Which variables a password reached: writtenFrom[v] lists the variables
// whose values went into v.
TEST(LogMasking, SecretVariablesAreThePartsAndWhatWasBuiltFromThem) {
  struct Case {
    const char* name;
    std::vector<int> seeds;
    std::vector<std::vector<int>> writtenFrom;
    std::vector<bool> secret;
  };
  const Case cases[] = {
      {"no password", {}, {{}, {0}}, {false, false, false}},
      {"the variable alone", {1}, {}, {false, true, false}},
      // 2 := 1, 1 := 0: the password in 2 came from 1 and 0.
      {"its parts, back", {2}, {{}, {0}, {1}}, {true, true, true}},
      // 1 := 0 (the password), 2 := 1.
      {"what was built from it", {0}, {{}, {0}, {1}}, {true, true, true}},
      // 0 := 1 + 2 (2 a part); 3 := 2: a value holding a part.
      {"what was built from a part", {0}, {{1, 2}, {}, {}, {2}}, {true, true, true, true}},
      // 3 := 4 + 5, unrelated to the password in 0.
      {"other values", {0}, {{}, {}, {}, {4}, {}}, {true, false, false, false, false}},
      {"a cycle ends", {0}, {{1}, {0}}, {true, true}},
      {"indices out of range are ignored", {7, -1, 0}, {{9, -2}}, {true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(secretVariables(c.secret.size(), c.seeds, c.writtenFrom), c.secret);
  }
}

}  // namespace
}  // namespace tarvex::test
