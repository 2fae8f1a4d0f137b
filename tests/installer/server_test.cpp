// The connection to a database server on this machine, reached with a login:
// the private server that the test fixture starts.
#include <chrono>
#include <cstdlib>
#include <future>

#include <gtest/gtest.h>

#include "installer/installer_constants.h"
#include "installer/program_body.h"
#include "installer/sql_connection.h"
#include "tests/installer/support/installer_test_support.h"
#include "tests/installer/support/recording_platform.h"

namespace vex::installer::test {
namespace {

using ::vex::test::ChildOptions;
using ::vex::test::NowMs;

struct ServerLogin {
  std::string port, user, password;
};

bool ReadServerLogin(ServerLogin& out) {
  const char* state = std::getenv("VEX_FB_SERVER_STATE");
  if (state == nullptr) return false;
  auto readLine = [state](const char* name, std::string& value) {
    if (!ReadTextFile(std::string(state) + "/" + name, value)) return false;
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return !value.empty();
  };
  return readLine("port", out.port) && readLine("user", out.user) && readLine("password", out.password);
}

class ServerConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReadServerLogin(server)) << "the database server fixture did not run";
    ASSERT_TRUE(MakeFolder(programFolder));
    database = "127.0.0.1/" + server.port + ":" + (folder / "host.fdb");
    ASSERT_TRUE(CreateDatabase(database,
                               std::string(MODELO_TABLE_SQL) + "\nINSERT INTO MODELO VALUES ('OUTRO', 5);",
                               Login()));
  }

  std::string Login() const { return "USER '" + server.user + "' PASSWORD '" + server.password + "'"; }

  std::vector<ModelRow> Rows() {
    std::vector<ModelRow> rows;
    EXPECT_TRUE(ReadModelRows(database, rows, Login()));
    return rows;
  }

  void RunWith(const std::vector<std::string>& loginLines) {
    std::vector<std::string> lines{"DriverName=Interbase", "Database=" + database};
    lines.insert(lines.end(), loginLines.begin(), loginLines.end());
    ASSERT_TRUE(WriteTextFile(programFolder + "/dbxconnections.ini", ConnectionsFile(lines), 0600));
    EXPECT_EQ(RunInstaller(platform, programFolder), 0);
  }

  ServerLogin server;
  TempFolder folder;
  const std::string programFolder = folder / "program";
  std::string database;
  RecordingPlatform platform;
};

TEST_F(ServerConnectionTest, RegistersWithTheLoginOfTheConnectionsFile) {
  RunWith({"User_Name=" + server.user, "Password=" + server.password, "SQLDialect=3"});
  EXPECT_FALSE(platform.Called("Beep"));
  EXPECT_TRUE(platform.Called("StartScript:Dlls ZEV/Register_SDK.sh"));
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{{"OUTRO", 5}, {"ZEV VELUMARK", 26}}));
}

// Another connection has changed the model's row and not committed it: the
// installer's delete waits for the row no longer than its lock time-out and
// fails as a failed statement does (rolled back, the insert still made), and
// the run goes on and ends instead of waiting for as long as that
// transaction lives.
TEST_F(ServerConnectionTest, ARowHeldByAnotherConnectionDoesNotHoldTheRun) {
  std::string output;
  ASSERT_EQ(RunCommand({"isql-fb", "-q", "-bail"},
                       "CONNECT '" + database + "' " + Login() +
                           ";\nINSERT INTO MODELO VALUES ('ZEV VELUMARK', 7);\nCOMMIT;\n",
                       output),
            0)
      << output;
  ChildOptions options;
  options.arguments = {"-q"};
  options.feedInput = true;
  ChildProcess holder("isql-fb", options);
  ASSERT_TRUE(holder.started());
  holder.WriteInput("CONNECT '" + database + "' " + Login() +
                    ";\nSET AUTODDL OFF;\nUPDATE MODELO SET CODIGO = 8 WHERE EQUIP = 'ZEV VELUMARK';\n"
                    "SELECT 'ROW' || 'HELD' FROM RDB$DATABASE;\n");
  ASSERT_TRUE(holder.WaitForOutput("ROWHELD", 20000)) << holder.output();

  ASSERT_TRUE(WriteTextFile(programFolder + "/dbxconnections.ini",
                            ConnectionsFile({"DriverName=Interbase", "Database=" + database,
                                             "User_Name=" + server.user, "Password=" + server.password}),
                            0600));
  const std::int64_t start = NowMs();
  auto run = std::async(std::launch::async, [&] { return RunInstaller(platform, programFolder); });
  // The lock time-out with a wide margin; the run takes about a second more.
  const bool ended = run.wait_for(std::chrono::seconds(STATEMENT_LOCK_TIMEOUT_S * 10)) ==
                     std::future_status::ready;
  // Let go of the row in any case, so that a run that waits for it can end.
  holder.WriteInput("ROLLBACK;\nQUIT;\n");
  holder.CloseInput();
  EXPECT_TRUE(ended) << "the run waited for the held row";
  EXPECT_EQ(run.get(), 0);
  if (ended) {
    EXPECT_LT(NowMs() - start, STATEMENT_LOCK_TIMEOUT_S * 10 * 1000);
  }
  EXPECT_TRUE(holder.WaitEnded());
  EXPECT_FALSE(platform.Called("Beep"));
  EXPECT_TRUE(platform.Called("StartScript:Dlls ZEV/Register_SDK.sh"));
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{{"OUTRO", 5}, {"ZEV VELUMARK", 7}, {"ZEV VELUMARK", 26}}));
}

// The password serves the attach and is gone from the connection's
// parameters afterwards; the open connection still works.
TEST_F(ServerConnectionTest, ThePasswordDoesNotStayInTheParametersAfterTheAttach) {
  SqlConnection connection;
  connection.params = {{PARAM_DRIVER_NAME, "Interbase"},
                       {PARAM_DATABASE, database},
                       {PARAM_USER_NAME, server.user},
                       {PARAM_PASSWORD, server.password}};
  ASSERT_TRUE(ConnectionOpen(connection));
  const std::string* password = FindIniValue(connection.params, PARAM_PASSWORD);
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(*password, "");
  EXPECT_TRUE(ExecuteStatement(connection, "DELETE FROM MODELO WHERE EQUIP = 'NONE'"));
  ConnectionClose(connection);
}

struct RefusedCase {
  const char* what;
  std::vector<std::string> lines;  // "$USER" and "$PASSWORD" stand for the fixture's login
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.what; }

class RefusedLoginTest : public ServerConnectionTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLoginTest, GivesTheErrorMessageAndRegistersNothing) {
  std::vector<std::string> lines;
  for (std::string line : GetParam().lines) {
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"$USER", server.user},
                                      std::pair<std::string, std::string>{"$PASSWORD", server.password}}) {
      const std::size_t at = line.find(mark);
      if (at != std::string::npos) line.replace(at, mark.size(), value);
    }
    lines.push_back(line);
  }
  RunWith(lines);
  EXPECT_TRUE(platform.Called("Beep"));
  EXPECT_TRUE(platform.Called(std::string("ShowMessage:") + DATABASE_ERROR_MESSAGE));
  EXPECT_FALSE(platform.Called("TimerFires"));
  EXPECT_EQ(Rows(), (std::vector<ModelRow>{{"OUTRO", 5}}));
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedLoginTest,
                         ::testing::Values(RefusedCase{"a wrong password", {"User_Name=$USER", "Password=x$PASSWORD"}},
                                           RefusedCase{"an unknown user", {"User_Name=NOBODY", "Password=$PASSWORD"}},
                                           RefusedCase{"no login at all", {}}));

}  // namespace
}  // namespace vex::installer::test
