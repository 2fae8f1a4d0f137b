// Start-up and registration run through the recording stand-in of the
// window, on real embedded databases, with real stale processes.
#include <unistd.h>

#include <ostream>

#include <gtest/gtest.h>

#include "installer/installer_constants.h"
#include "installer/program_body.h"
#include "tests/installer/support/installer_test_support.h"
#include "tests/installer/support/recording_platform.h"

namespace vex::installer::test {
namespace {

using Calls = std::vector<std::string>;

// The guard comes first, so that a second copy can leave before the application is initialised.
// Tests compare whole call lists, so the order here counts as much as the calls.
const Calls START_CALLS{
    "TakeOneCopyGuard:OneCopyMutex",
    "InitialiseApplication",
    "SetApplicationTitle:Atualiza Ponto Corvidal",
};

// The label starts with an empty caption. The registration is not part of creating the form: it
// waits for this timer to fire inside the event loop.
const Calls FORM_CREATION_CALLS{
    "CreateForm:Ponto Corvidal - Pacote ZEV",
    "SetCaption:Label1:",
    "StartTimer:1000",
};

// The timer is stopped as soon as it fires, before messages are processed, so that no further tick
// can begin the work again. The bar has a single step: maximum 1, position from 0 to 1. The last
// StopTimer belongs to the form's clean-up and follows the end of the event loop, so it also
// appears in runs where the timer never fired.
const Calls RUN_CALLS{
    "RunEventLoop",
    "ShowForm",
    "TimerFires",
    "StopTimer",
    "SetCaption:Label1:Atualizando, aguarde...",
    "ProcessMessages",
    "SetProgressPosition:0",
    "SetProgressMax:1",
    "SetVisible:ProgressBar1:1",
    "SetProgressPosition:1",
    "ProcessMessages",
    "SetCaption:Label1:Atualização concluída com êxito !!!",
    "AppendMemoLine:",
    "AppendMemoLine:Atualização concluída com êxito !!!",
    "StartScript:Dlls ZEV/Register_SDK.sh",
    "Sleep:1000",
    "RequestEnd",
    "EventLoopEnds",
    "StopTimer",
};

// The end is requested here, before the event loop is entered. Later tests pick the message by its
// index 1, so it must stay second.
const Calls FAILED_CONNECTION_CALLS{
    "Beep",
    "ShowMessage:       ERRO - Banco de Dados NÃO LOCALIZADO !   ",
    "RequestEnd",
};

// Appends the lists in the order given. They are passed by pointer because an initializer list of
// Calls would copy each vector first.
Calls Joined(std::initializer_list<const Calls*> parts) {
  Calls all;
  for (const Calls* part : parts) all.insert(all.end(), part->begin(), part->end());
  return all;
}

const ModelRow OTHER_MODEL{"OUTRO", 5};
// The row that a successful run leaves in MODELO. The other model's row must survive each run
// unchanged.
const ModelRow REGISTERED{"ZEV VELUMARK", 26};

// GoogleTest builds a new fixture for each test, so every test has its own folder, database path
// and call record.
class InstallerRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folders.
    ASSERT_FALSE(folder.path().empty());
    ASSERT_TRUE(MakeFolder(programFolder));
  }

  // A host database with MODELO holding the given rows.
  void MakeHostDatabase(const std::vector<ModelRow>& rows, const std::string& more = std::string()) {
    // The table comes first, then the extra statements, then the rows. The extra statements can
    // therefore refer to MODELO, and a trigger made by them is already active when the rows go in.
    std::string statements = std::string(MODELO_TABLE_SQL) + "\n" + more + "\n";
    for (const ModelRow& row : rows)
      statements += "INSERT INTO MODELO (EQUIP, CODIGO) VALUES ('" + row.equip + "', " +
                    std::to_string(row.codigo) + ");\n";
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but continues.
    ASSERT_TRUE(CreateDatabase(database, statements));
  }

  void WriteConnections(const std::string& text) {
    ASSERT_TRUE(WriteTextFile(programFolder + "/dbxconnections.ini", text));
  }

  std::string DefaultConnections() const {
    return ConnectionsFile({"DriverName=Interbase", "Database=" + database, "User_Name=SYSDBA"});
  }

  std::vector<ModelRow> Rows() {
    std::vector<ModelRow> rows;
    // EXPECT is needed here because ASSERT returns without a value and so works only in functions
    // that return void.
    EXPECT_TRUE(ReadModelRows(database, rows));
    return rows;
  }

  int Run() { return RunInstaller(platform, programFolder); }

  // Runs the installer, told that its program lives in programFolderGiven,
  // from a current folder that holds a valid connections file (which must
  // never be read), with MODELO empty.
  void RunFromCurrentFolderWithConnections(const std::string& programFolderGiven) {
    // The table starts empty, so a row found afterwards can only come from a registration through
    // the wrong connections file.
    MakeHostDatabase({});
    const std::string current = folder / "current";
    ASSERT_TRUE(MakeFolder(current));
    ASSERT_TRUE(WriteTextFile(current + "/dbxconnections.ini", DefaultConnections()));
    // The current folder belongs to the whole process, so it is saved before the change and
    // restored after the run; otherwise later tests would start in this test's temporary folder.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(current.c_str()), 0);
    RunInstaller(platform, programFolderGiven);
    ASSERT_EQ(chdir(previous), 0);
  }

  // Members are initialised in the order they are declared. The folder must stay ahead of the two
  // paths built from it.
  TempFolder folder;
  const std::string programFolder = folder / "program";
  const std::string database = folder / "host.fdb";
  RecordingPlatform platform;
};

TEST_F(InstallerRunTest, RegistersTheModelAndEndsStaleCopies) {
  MakeHostDatabase({OTHER_MODEL});
  WriteConnections(DefaultConnections());
  // The process runs from a folder other than the program's, so it is found by its file name and
  // not by its place.
  ChildProcess stale = StartSleeperNamed(folder / "stale", STALE_PROCESS_NAME);
  ASSERT_TRUE(stale.started());

  EXPECT_EQ(Run(), 0);

  EXPECT_EQ(platform.calls, Joined({&START_CALLS, &FORM_CREATION_CALLS, &RUN_CALLS}));
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{OTHER_MODEL, REGISTERED}));
  EXPECT_TRUE(stale.WaitEnded());
}

TEST_F(InstallerRunTest, RunTwiceLeavesOneRowWithCode26) {
  MakeHostDatabase({});
  WriteConnections(DefaultConnections());
  EXPECT_EQ(Run(), 0);
  // A second recorder keeps the calls of the two runs apart, since one recorder would hold both
  // lists. The second run deletes the first run's row before inserting its own, which leaves one
  // row and not two.
  RecordingPlatform second;
  EXPECT_EQ(RunInstaller(second, programFolder), 0);
  EXPECT_EQ(second.calls, Joined({&START_CALLS, &FORM_CREATION_CALLS, &RUN_CALLS}));
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{REGISTERED}));
}

TEST_F(InstallerRunTest, ARowWithAnotherCodeEndsWithCode26) {
  // The old row is found by its EQUIP text, whatever its code: 7 goes, 26 comes, and the other
  // model stays.
  MakeHostDatabase({{"ZEV VELUMARK", 7}, OTHER_MODEL});
  WriteConnections(DefaultConnections());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{OTHER_MODEL, REGISTERED}));
}

// The connection itself succeeds here, so the failure of the statements on MODELO is not reported
// as a missing database.
TEST_F(InstallerRunTest, WithoutTableModeloTheRunStillCompletes) {
  ASSERT_TRUE(CreateDatabase(database, "CREATE TABLE OTHER_TABLE (X INTEGER);"));
  WriteConnections(DefaultConnections());
  EXPECT_EQ(Run(), 0);
  // No message: the bar fills, the texts are set and the script is started.
  EXPECT_EQ(platform.calls, Joined({&START_CALLS, &FORM_CREATION_CALLS, &RUN_CALLS}));
}

TEST_F(InstallerRunTest, AFailedDeleteIsRolledBackAndTheInsertStillRuns) {
  // The trigger raises an exception on each delete from MODELO and leaves inserts alone. Its body
  // contains semicolons, so SET TERM makes ^ the end of a statement while it is defined.
  MakeHostDatabase({{"ZEV VELUMARK", 7}},
                   "CREATE EXCEPTION NO_DELETE 'rows of MODELO are kept';\n"
                   "SET TERM ^ ;\n"
                   "CREATE TRIGGER MODELO_KEEP FOR MODELO BEFORE DELETE AS BEGIN EXCEPTION NO_DELETE; END^\n"
                   "SET TERM ; ^\n");
  WriteConnections(DefaultConnections());
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform.calls, Joined({&START_CALLS, &FORM_CREATION_CALLS, &RUN_CALLS}));
  // The row with 7 is still there because its delete failed, and the row with 26 was added all the
  // same: delete and insert do not stand or fall together.
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{{"ZEV VELUMARK", 7}, REGISTERED}));
}

struct AcceptedCase {
  const char* what;
  std::vector<std::string> extraLines;
  const char* driverName;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.what; }

// The fixture already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in a second Test base.
class AcceptedConnectionTest : public InstallerRunTest, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(AcceptedConnectionTest, Registers) {
  const AcceptedCase& c = GetParam();
  MakeHostDatabase({});
  std::vector<std::string> lines{std::string("DriverName=") + c.driverName, "Database=" + database};
  lines.insert(lines.end(), c.extraLines.begin(), c.extraLines.end());
  WriteConnections(ConnectionsFile(lines));
  EXPECT_EQ(Run(), 0);
  // The beep opens the calls of a failed connection, so its absence shows that the settings were
  // accepted.
  EXPECT_FALSE(platform.Called("Beep")) << c.what;
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{REGISTERED})) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AcceptedConnectionTest,
    ::testing::Values(
        AcceptedCase{"the host's driver name", {"User_Name=SYSDBA"}, "Interbase"},
        AcceptedCase{"driver names in any case", {"User_Name=SYSDBA"}, "FIREBIRD"},
        AcceptedCase{"the client library named", {"User_Name=SYSDBA", "VendorLib=libfbclient.so.2"}, "interbase"},
        AcceptedCase{"dialect, character set and role",
                     {"User_Name=SYSDBA", "SQLDialect=3", "ServerCharSet=WIN1252", "RoleName=RDB$ADMIN"},
                     "Interbase"},
        AcceptedCase{"entries the connection does not use are ignored",
                     {"User_Name=SYSDBA", "CacheSize=64", "Comment=set up by the host", "Retries=3"},
                     "Interbase"}));

// With writeFile false no file is written and the lines are not used. With withSection false the
// same lines stand under another section's name.
struct FailureCase {
  const char* what;
  bool writeFile;
  std::vector<std::string> lines;  // "$DB" stands for the database's path
  bool withSection = true;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.what; }

class FailedConnectionTest : public InstallerRunTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailedConnectionTest, BeepsShowsTheMessageAndEndsWithoutRegistering) {
  const FailureCase& c = GetParam();
  MakeHostDatabase({OTHER_MODEL});
  if (c.writeFile) {
    std::string text = c.withSection ? "[CorvidalConnection]\n" : "[OtherConnection]\n";
    // The line is taken by value because the placeholder is replaced in it. The cases are built
    // before a fixture has its folder, so they cannot contain the path itself. Only the three
    // characters of "$DB" are replaced: "$DB.missing" becomes the real path with ".missing" added,
    // a file that does not exist.
    for (std::string line : c.lines) {
      const std::size_t at = line.find("$DB");
      if (at != std::string::npos) line.replace(at, 3, database);
      text += line + "\n";
    }
    WriteConnections(text);
  }
  ChildProcess stale = StartSleeperNamed(folder / "stale", STALE_PROCESS_NAME);
  ASSERT_TRUE(stale.started());

  // A failed connection is told to the user by the message, not by the exit code, which stays 0.
  EXPECT_EQ(Run(), 0);

  // Form1 is still created, with its clean-up, but the run never starts.
  const Calls tail{"RunEventLoop", "StopTimer"};
  // The failure is reported before the form is created. As the end was requested by then, the loop
  // closes without showing the form or firing the timer, and the only StopTimer is the clean-up's.
  EXPECT_EQ(platform.calls, Joined({&START_CALLS, &FAILED_CONNECTION_CALLS, &FORM_CREATION_CALLS, &tail}))
      << c.what;
  // Stale copies are ended even when the connection fails.
  EXPECT_TRUE(stale.WaitEnded()) << c.what;
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{OTHER_MODEL})) << c.what;
}

// The two library cases fail at different points: the first library cannot be loaded at all, while
// libm is a real library that lacks the database client's functions.
INSTANTIATE_TEST_SUITE_P(
    Cases, FailedConnectionTest,
    ::testing::Values(
        FailureCase{"no connections file", false, {}},
        FailureCase{"no CorvidalConnection section", true, {"DriverName=Interbase", "Database=$DB"}, false},
        FailureCase{"no Database entry", true, {"DriverName=Interbase", "User_Name=SYSDBA"}},
        FailureCase{"an empty Database entry", true, {"DriverName=Interbase", "Database="}},
        FailureCase{"no DriverName entry", true, {"Database=$DB", "User_Name=SYSDBA"}},
        FailureCase{"an unknown driver", true, {"DriverName=MySQL", "Database=$DB"}},
        FailureCase{"a client library that cannot be loaded", true,
                    {"DriverName=Interbase", "Database=$DB", "VendorLib=libno-such-client.so.9"}},
        FailureCase{"a library that is no client library", true,
                    {"DriverName=Interbase", "Database=$DB", "VendorLib=libm.so.6"}},
        FailureCase{"a database that does not exist", true,
                    {"DriverName=Interbase", "Database=$DB.missing", "User_Name=SYSDBA"}},
        FailureCase{"a dialect that is no dialect", true,
                    {"DriverName=Interbase", "Database=$DB", "SQLDialect=three"}}));

TEST_F(InstallerRunTest, TheConnectionsFileInTheCurrentFolderIsNotRead) {
  RunFromCurrentFolderWithConnections(programFolder);
  // The file in the current folder would have led to a successful connection, so the message shows
  // that it was not used.
  EXPECT_TRUE(platform.Called(FAILED_CONNECTION_CALLS[1]));
  EXPECT_EQ(Rows(), std::vector<ModelRow>{});
}

TEST_F(InstallerRunTest, WithoutItsOwnFolderTheInstallerReadsNoConnectionsFile) {
  // The system could not tell where the program lives.
  RunFromCurrentFolderWithConnections("");
  // An empty program folder must not turn into a relative path, which would find the valid file in
  // the current folder.
  EXPECT_TRUE(platform.Called(FAILED_CONNECTION_CALLS[1]));
  EXPECT_EQ(Rows(), std::vector<ModelRow>{});
}

TEST_F(InstallerRunTest, ASecondCopyShowsItsMessageAndTouchesNothing) {
  MakeHostDatabase({OTHER_MODEL});
  WriteConnections(DefaultConnections());
  ChildProcess stale = StartSleeperNamed(folder / "stale", STALE_PROCESS_NAME);
  ASSERT_TRUE(stale.started());
  platform.guardAnswer = OneCopyGuard::OtherCopyRuns;

  EXPECT_EQ(Run(), 0);

  // These two calls are the whole run: no initialisation, no form and no event loop. The stale
  // process and the table show that clean-up and registration were not reached either.
  EXPECT_EQ(platform.calls, (Calls{"TakeOneCopyGuard:OneCopyMutex",
                                   "ShowMessage:   ***ATENÇÃO***   Ponto Corvidal já está em Execução !!!"}));
  EXPECT_TRUE(stale.Running());
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{OTHER_MODEL}));
}

TEST_F(InstallerRunTest, AGuardThatCannotBeCheckedLetsStartUpGoOn) {
  MakeHostDatabase({});
  WriteConnections(DefaultConnections());
  // Only a definite answer that another copy runs stops the start. With Failed the calls are the
  // same as with the guard acquired.
  platform.guardAnswer = OneCopyGuard::Failed;
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(platform.calls, Joined({&START_CALLS, &FORM_CREATION_CALLS, &RUN_CALLS}));
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{REGISTERED}));
}

}  // namespace
}  // namespace vex::installer::test
