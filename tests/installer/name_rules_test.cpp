// The rules by which stale installer processes are recognised.
#include <ostream>

#include <gtest/gtest.h>

#include "installer/name_match.h"

namespace vex::installer {
namespace {

constexpr char STALE[] = "Ponto_Corvidal_Pacote_ZEV.tmp";

struct MatchCase {
  const char* name;       // what is looked for
  const char* imagePath;  // the program's path as the system lists it
  const char* imageName;  // the listed name, used when no path is known
  bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* out) {
  *out << c.name << " vs " << (*c.imagePath != '\0' ? c.imagePath : c.imageName);
}

class ProgramMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(ProgramMatchTest, FollowsTheNameRules) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(ProgramMatches(c.name, ChooseNameMode(c.name), c.imagePath, c.imageName), c.matches)
      << c.name << " against " << c.imagePath << " / " << c.imageName;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMatchTest,
    ::testing::Values(
        // File-name mode: any folder, a to z in any case.
        MatchCase{STALE, "/opt/x/Ponto_Corvidal_Pacote_ZEV.tmp", "", true},
        MatchCase{STALE, "/home/u/PONTO_CORVIDAL_PACOTE_ZEV.TMP", "", true},
        MatchCase{STALE, "/p/ponto_corvidal_pacote_zev.tmp", "", true},
        MatchCase{STALE, "C:\\Temp\\Ponto_Corvidal_Pacote_ZEV.tmp", "", true},
        MatchCase{STALE, "D:Ponto_Corvidal_Pacote_ZEV.tmp", "", true},
        // Anything added before or after is another name.
        MatchCase{STALE, "/p/xPonto_Corvidal_Pacote_ZEV.tmp", "", false},
        MatchCase{STALE, "/p/Ponto_Corvidal_Pacote_ZEV.tmp2", "", false},
        MatchCase{STALE, "/p/Ponto_Corvidal_Pacote_ZEV.tmp ", "", false},
        MatchCase{STALE, "/p/Ponto_Corvidal_Pacote_ZEV", "", false},
        // No path known: the listed name decides.
        MatchCase{STALE, "", "ponto_corvidal_pacote_zev.TMP", true},
        MatchCase{STALE, "", "Ponto_Corvida", false},
        MatchCase{STALE, "", "", false},
        // Full-path mode: the whole path is compared, a to z in any case.
        MatchCase{"/opt/x/Ponto_Corvidal_Pacote_ZEV.tmp", "/opt/x/Ponto_Corvidal_Pacote_ZEV.tmp", "", true},
        MatchCase{"/opt/x/Ponto_Corvidal_Pacote_ZEV.tmp", "/OPT/X/PONTO_CORVIDAL_PACOTE_ZEV.TMP", "", true},
        MatchCase{"/opt/x/Ponto_Corvidal_Pacote_ZEV.tmp", "/opt/y/Ponto_Corvidal_Pacote_ZEV.tmp", "", false},
        MatchCase{"/opt/x/Ponto_Corvidal_Pacote_ZEV.tmp", "", "Ponto_Corvidal_Pacote_ZEV.tmp", false},
        MatchCase{"C:\\Dir\\a.tmp", "c:\\dir\\A.TMP", "", true}));

struct EqualCase {
  const char* a;
  const char* b;
  bool equal;
};

void PrintTo(const EqualCase& c, std::ostream* out) { *out << c.a << " vs " << c.b; }

class NamesEqualTest : public ::testing::TestWithParam<EqualCase> {};

TEST_P(NamesEqualTest, FoldsOnlyAToZ) {
  const EqualCase& c = GetParam();
  EXPECT_EQ(NamesEqual(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(NamesEqual(c.b, c.a), c.equal) << c.b << " / " << c.a;
}

INSTANTIATE_TEST_SUITE_P(Cases, NamesEqualTest,
                         ::testing::Values(EqualCase{"abcxyz", "ABCXYZ", true}, EqualCase{"", "", true},
                                           EqualCase{"a", "", false}, EqualCase{"ab", "abc", false},
                                           // Letters outside a to z are not folded.
                                           EqualCase{"\xC3\xA9", "\xC3\x89", false},  // é, É
                                           EqualCase{"[", "{", false}, EqualCase{"@", "`", false},
                                           EqualCase{"_", "\x7F", false}));

TEST(FileNamePart, IsTheTextAfterTheLastSlashBackslashOrColon) {
  EXPECT_EQ(FileNamePart("a/b\\c:d"), "d");
  EXPECT_EQ(FileNamePart("a:b/c"), "c");
  EXPECT_EQ(FileNamePart("plain"), "plain");
  EXPECT_EQ(FileNamePart("folder/"), "");
  EXPECT_EQ(ChooseNameMode("plain.tmp"), NameMode::FileName);
  EXPECT_EQ(ChooseNameMode("C:x.tmp"), NameMode::FullPath);
  EXPECT_EQ(ChooseNameMode("/x.tmp"), NameMode::FullPath);
}

}  // namespace
}  // namespace vex::installer
