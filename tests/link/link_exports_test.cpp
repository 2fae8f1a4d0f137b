// The library's export table, as the dynamic linker and a host see it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/link/link_rig.h"

namespace vex::test {
namespace {

// Exported undecorated; the ninth entry point has a decorated name and is handled apart in the
// tests.
const char* const PLAIN_NAMES[] = {
    "EMBUDP_INIT",        "EMBUDP_CLOSE",         "EMBUDP_SEND",  "EMBUDP_READ",
    "EMBUDP_TERMINALREAD", "EMBUDP_SENDTOMODEM", "EMBUDP_READFROMMODEM", "EMBUDP_NAME",
};

// The defined symbols of the library's dynamic symbol table.
std::set<std::string> DynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  const std::string command = "nm -D --defined-only --format=posix '" + library + "'";
  FILE* listing = popen(command.c_str(), "r");
  // An empty set can't equal the expected names, so a listing that fails to start fails the test.
  if (listing == nullptr) return names;
  char line[512];
  while (std::fgets(line, sizeof line, listing) != nullptr) {
    std::string text = line;
    // The posix format puts the name first, so the text before the first space is the symbol.
    names.insert(text.substr(0, text.find(' ')));
  }
  pclose(listing);
  return names;
}

TEST(LinkExports, TheNineEntryPointsAndNothingElse) {
  std::set<std::string> expected(std::begin(PLAIN_NAMES), std::end(PLAIN_NAMES));
  expected.insert("?EMBUDP_PREREAD@@YAHPAX@Z");
  // Comparing whole sets catches an extra export as well as a missing one.
  EXPECT_EQ(DynamicSymbols(VEX_BIN_DIR "/libvexlink.so"), expected);
}

TEST(LinkExports, HostFindsEveryEntryPointByItsExportedName) {
  LinkRig rig;
  ASSERT_TRUE(rig.loaded());
  for (const char* name : PLAIN_NAMES) EXPECT_NE(dlsym(rig.library(), name), nullptr) << name;
  EXPECT_NE(dlsym(rig.library(), EMBUDP_PREREAD_EXPORT_NAME), nullptr);
  // The preread is found only under its decorated name; a plain alias would fail here.
  EXPECT_EQ(dlsym(rig.library(), "EMBUDP_PREREAD"), nullptr);
}

TEST(LinkExports, NameIsRS232WithoutAHandle) {
  LinkRig rig;
  ASSERT_TRUE(rig.loaded());
  const char* name = rig.link().name();
  EXPECT_STREQ(name, "RS232");
  // This compares pointers, not text: a second call must return the same address.
  EXPECT_EQ(rig.link().name(), name);
}

}  // namespace
}  // namespace vex::test
