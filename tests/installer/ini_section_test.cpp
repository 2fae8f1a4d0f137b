// Reading the connection's section from the connections file.
#include <ostream>

#include <gtest/gtest.h>

#include "installer/ini_section.h"
#include "tests/installer/support/installer_test_support.h"

namespace vex::installer::test {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Pairs of strings can already be compared and printed, so a whole list is checked, order
// included, with one EXPECT_EQ.
Entries Flatten(const std::vector<IniEntry>& entries) {
  Entries out;
  for (const IniEntry& entry : entries) out.emplace_back(entry.key, entry.value);
  return out;
}

struct SectionCase {
  const char* what;
  const char* text;
  Entries expected;
};

// GoogleTest finds this overload through the type's namespace and names a failing case by its
// label.
void PrintTo(const SectionCase& c, std::ostream* out) { *out << c.what; }

class ReadIniSectionTest : public ::testing::TestWithParam<SectionCase> {};

TEST_P(ReadIniSectionTest, TakesTheSectionsKeyValueLinesInFileOrder) {
  const SectionCase& c = GetParam();
  TempFolder folder;
  ASSERT_TRUE(WriteTextFile(folder / "dbxconnections.ini", c.text));
  // The vector starts with an entry that no case expects, so a reader that appended instead of
  // replacing would fail, above all in the cases that expect an empty list.
  std::vector<IniEntry> entries{{"stale", "entry"}};
  ASSERT_TRUE(ReadIniSection(folder / "dbxconnections.ini", "CorvidalConnection", entries));
  EXPECT_EQ(Flatten(entries), c.expected) << c.what;
}

// In the second case a UTF-8 byte order mark stands before the header and lines end in CR LF.
// "NoEqualsSign" yields no entry, and "Password=a=b" is split at its first '=', giving the value
// "a=b".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadIniSectionTest,
    ::testing::Values(
        SectionCase{"file order, other sections ignored",
                    "[Other]\nDatabase=wrong\n[CorvidalConnection]\nDriverName=Interbase\nDatabase=/d/h.fdb\n"
                    "User_Name=SYSDBA\n[Next]\nDatabase=wrong too\n",
                    {{"DriverName", "Interbase"}, {"Database", "/d/h.fdb"}, {"User_Name", "SYSDBA"}}},
        SectionCase{"section name in any case, blanks trimmed, comments and blank lines skipped",
                    "\xEF\xBB\xBF  [corvidalCONNECTION]  \r\n; a comment\r\n\r\n  Database = host:/d/h.fdb  \r\n"
                    "NoEqualsSign\r\nPassword=a=b\r\n",
                    {{"Database", "host:/d/h.fdb"}, {"Password", "a=b"}}},
        SectionCase{"only the first section of the name", "[CorvidalConnection]\nA=1\n[CorvidalConnection]\nB=2\n",
                    {{"A", "1"}}},
        SectionCase{"no such section", "[Other]\nDatabase=x\n", {}},
        SectionCase{"empty file", "", {}}));

// Failure means the file could not be read. A file without the section is a success with no
// entries, as the cases above show.
TEST(ReadIniSection, AMissingFileIsAFailure) {
  TempFolder folder;
  std::vector<IniEntry> entries;
  EXPECT_FALSE(ReadIniSection(folder / "dbxconnections.ini", "CorvidalConnection", entries));
  EXPECT_FALSE(ReadIniSection(folder.path(), "CorvidalConnection", entries));  // a folder is no file
}

TEST(FindIniValue, TakesTheFirstEntryOfTheKeyInAnyCase) {
  // Neither key is spelled like the "Database" looked up, so an exact match cannot decide; the
  // order in the list does.
  const std::vector<IniEntry> entries{{"database", "first"}, {"DATABASE", "second"}};
  // The assertion ends the test on null, before the next line dereferences the pointer.
  ASSERT_NE(FindIniValue(entries, "Database"), nullptr);
  EXPECT_EQ(*FindIniValue(entries, "Database"), "first");
  EXPECT_EQ(FindIniValue(entries, "DriverName"), nullptr);
}

}  // namespace
}  // namespace vex::installer::test
