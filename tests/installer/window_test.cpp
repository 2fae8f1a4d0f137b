// The installer program itself, with its real window on a private X server:
// message boxes are dismissed by the test, and screenshots are kept.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "installer/installer_constants.h"
#include "one_copy_lock.h"
#include "tests/installer/support/installer_test_support.h"

namespace vex::installer::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char FORM1_CAPTION[] = "Ponto Corvidal - Pacote ZEV";
// Limits each X command, and also the search for a window as a whole.
constexpr int WINDOW_TIMEOUT_MS = 15000;
constexpr int RUN_TIMEOUT_MS = 30000;
// The expected place of the form is worked out from these: (1024 - 382) / 2 = 321 across and (768
// - 79) / 2 = 344 down, the half pixel dropped by the integer division.
constexpr int SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;  // as the fixture starts the server

// Gives an empty string when the variable is unset or the file cannot be read; SetUp turns that
// into a failure.
std::string Display() {
  const char* state = std::getenv("VEX_XVFB_STATE");
  std::string display;
  if (state == nullptr || !ReadTextFile(std::string(state) + "/display", display)) return std::string();
  while (!display.empty() && display.back() == '\n') display.pop_back();
  return display;
}

std::string ScreenshotPath(const std::string& name) {
  MakeFolder(VEX_SCREENSHOT_DIR);
  return std::string(VEX_SCREENSHOT_DIR) + "/" + name;
}

// Each test gets its own temporary folder with two separate places in it: the folder that holds
// the program and the folder it is started in. Keeping them apart lets the tests tell which of the
// two the installer takes its connections file and its script from.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display = Display();
    ASSERT_FALSE(display.empty()) << "the X server fixture did not run";
    ASSERT_TRUE(MakeFolder(programFolder));
    ASSERT_TRUE(MakeFolder(currentFolder + "/Dlls ZEV"));
    // The program is copied so that a connections file can be placed beside it without touching
    // the build folder.
    ASSERT_TRUE(CopyFile(std::string(VEX_BIN_DIR) + "/" + PROGRAM_NAME, programFolder + "/" + PROGRAM_NAME, 0755));
    // The script tells that it ran, and where.
    ASSERT_TRUE(WriteTextFile(currentFolder + "/Dlls ZEV/Register_SDK.sh", "pwd > script.ran.new\n"
                                                                           "mv script.ran.new script.ran\n"));
  }

  void MakeHostDatabase(const std::string& path) {
    ASSERT_TRUE(CreateDatabase(path, std::string(MODELO_TABLE_SQL) + "\nINSERT INTO MODELO VALUES ('OUTRO', 5);"));
  }

  void WriteConnections(const std::string& folderPath, const std::string& target) {
    ASSERT_TRUE(WriteTextFile(folderPath + "/dbxconnections.ini",
                              ConnectionsFile({"DriverName=Interbase", "Database=" + target, "User_Name=SYSDBA"})));
  }

  ChildProcess StartInstaller() {
    // The output goes to a file, which lets a test check afterwards that the installer printed
    // nothing.
    return ChildProcess(programFolder + "/" + PROGRAM_NAME, ChildOptions{.environment = {"DISPLAY=" + display},
                                                                         .workFolder = currentFolder,
                                                                         .outputFile = folder / "installer.out"});
  }

  int X(const std::vector<std::string>& args, std::string& output) {
    // Going through env sets the display for this one command and leaves the test's own
    // environment as it is.
    std::vector<std::string> argv{"env", "DISPLAY=" + display};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCommand(argv, "", output, WINDOW_TIMEOUT_MS);
  }

  // The visible windows with exactly this title.
  std::vector<std::string> Windows(const std::string& title) {
    std::string output;
    // The anchors keep out windows whose title merely contains the text. The exit code is ignored,
    // since finding no window is an ordinary answer here and simply gives an empty list.
    X({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}, output);
    std::vector<std::string> ids;
    std::istringstream lines(output);
    // RunCommand mixes error text into the output, so just the lines made up of digits are taken
    // as window ids.
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) ids.push_back(line);
    return ids;
  }

  std::string WaitForWindow(const std::string& title, ChildProcess& installer) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(WINDOW_TIMEOUT_MS);
    // Stops early when the installer ends, since no window can come from it any more; the caller
    // then gets an empty string just as after the time-out.
    while (Clock::now() < deadline && installer.Running()) {
      const std::vector<std::string> ids = Windows(title);
      if (!ids.empty()) return ids.front();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::string();
  }

  // x, y, width, height of a window on the screen.
  std::vector<int> Geometry(const std::string& window) {
    std::string output;
    X({"xdotool", "getwindowgeometry", "--shell", window}, output);
    std::vector<int> values;
    for (const char* key : {"X=", "Y=", "WIDTH=", "HEIGHT="}) {
      // The key is looked for at the start of a line: after a line break first, then anywhere, for
      // the case that it opens the output. From "\nX=321\n" the start is the X, and atoi reads 321
      // up to the line break. A missing key gives -1, which matches no expected geometry.
      const std::size_t at = output.find(std::string("\n") + key);
      const std::size_t start = at == std::string::npos ? output.find(key) : at + 1;
      values.push_back(start == std::string::npos ? -1 : std::atoi(output.c_str() + start + std::strlen(key)));
    }
    return values;
  }

  void Screenshot(const std::string& window, const std::string& name) {
    std::string output;
    EXPECT_EQ(X({"import", "-window", window, ScreenshotPath(name)}, output), 0) << output;
  }

  // Presses Enter in the window, as a user who reads the box and confirms it.
  void Dismiss(const std::string& window) {
    std::string output;
    X({"xdotool", "key", "--window", window, "Return"}, output);  // the box may be gone before the key is let go
  }

  std::vector<ModelRow> Rows(const std::string& target) {
    std::vector<ModelRow> rows;
    EXPECT_TRUE(ReadModelRows(target, rows));
    return rows;
  }

  static bool EndedNormally(ChildProcess& installer) {
    // The status is looked at once the child has ended; a death by signal does not count as a
    // normal end, nor does a non-zero exit code.
    return installer.WaitEnded(RUN_TIMEOUT_MS) && WIFEXITED(installer.waitStatus()) &&
           WEXITSTATUS(installer.waitStatus()) == 0;
  }

  std::string display;
  // Must stay above the three paths below, which are built from it; members are initialised in the
  // order of their declaration.
  TempFolder folder;
  const std::string programFolder = folder / "program";
  const std::string currentFolder = folder / "current";
  const std::string database = folder / "host.fdb";
};

// The one row that MakeHostDatabase inserts. Both lists are in the order in which ReadModelRows
// sorts, by EQUIP and then CODIGO.
const std::vector<ModelRow> BEFORE{{"OUTRO", 5}};
const std::vector<ModelRow> REGISTERED{{"OUTRO", 5}, {"ZEV VELUMARK", 26}};

TEST_F(WindowTest, ShowsTheWindowRegistersStartsTheScriptAndEnds) {
  MakeHostDatabase(database);
  WriteConnections(programFolder, database);
  // A connections file in the current folder must not be the one read.
  const std::string decoy = folder / "decoy.fdb";
  // The decoy is a complete, usable database, so reading the wrong connections file would show up
  // as a changed row in it and not as an error box.
  MakeHostDatabase(decoy);
  WriteConnections(currentFolder, decoy);
  // The sleeper bears the name the installer looks for; left alone it would run for a minute.
  ChildProcess stale = StartSleeperNamed(folder / "stale", STALE_PROCESS_NAME);
  ASSERT_TRUE(stale.started());

  ChildProcess installer = StartInstaller();
  ASSERT_TRUE(installer.started());
  const std::string form = WaitForWindow(FORM1_CAPTION, installer);
  ASSERT_FALSE(form.empty()) << "Form1 did not appear";
  Screenshot(form, "form1-started.png");
  // 382 x 79 client pixels, centred on the screen (no window manager frames it here).
  EXPECT_EQ(Geometry(form), (std::vector<int>{(SCREEN_WIDTH - 382) / 2, (SCREEN_HEIGHT - 79) / 2, 382, 79}));

  // The script starts just before the program's last second: the bar is full then.
  std::string ran;
  // Waits up to about five seconds of sleeping. The script writes under another name and renames
  // the file at the end, so once script.ran exists its content is complete.
  for (int i = 0; i < 500 && !ReadTextFile(currentFolder + "/script.ran", ran) && installer.Running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The window goes away with the program, so a picture is taken just while the program still
  // runs.
  if (installer.Running()) Screenshot(form, "form1-finished.png");

  ASSERT_TRUE(EndedNormally(installer));
  EXPECT_TRUE(ReadTextFile(currentFolder + "/script.ran", ran));
  // The script prints its working folder, which shows that it ran in the folder the installer was
  // started in.
  EXPECT_EQ(ran, currentFolder + "\n");
  EXPECT_TRUE(stale.WaitEnded());
  EXPECT_EQ(Rows(database), REGISTERED);
  // The untouched decoy shows that the connections file beside the program was the one used.
  EXPECT_EQ(Rows(decoy), BEFORE);
  std::string out;
  ReadTextFile(folder / "installer.out", out);
  EXPECT_EQ(out, "") << "the installer stays silent";
}

TEST_F(WindowTest, WithoutConnectionsFileShowsTheErrorBoxThenEndsStaleCopiesAndEnds) {
  MakeHostDatabase(database);
  // The file is valid but lies in the current folder, so the error box also proves that the
  // installer does not fall back to that place.
  WriteConnections(currentFolder, database);  // beside the program there is none
  ChildProcess stale = StartSleeperNamed(folder / "stale", STALE_PROCESS_NAME);
  ASSERT_TRUE(stale.started());

  ChildProcess installer = StartInstaller();
  const std::string box = WaitForWindow(APPLICATION_TITLE, installer);
  ASSERT_FALSE(box.empty()) << "no message box";
  Screenshot(box, "database-error-box.png");
  // Checked while the box is still open, when the main window must not have appeared yet.
  EXPECT_TRUE(Windows(FORM1_CAPTION).empty());
  Dismiss(box);

  ASSERT_TRUE(EndedNormally(installer));
  // The stale process is ended even though the database step failed, while the rows and the script
  // below stay untouched.
  EXPECT_TRUE(stale.WaitEnded());
  EXPECT_EQ(Rows(database), BEFORE);
  EXPECT_FALSE(FileExists(currentFolder + "/script.ran"));
}

// A process that holds the user's single-copy guard until it is killed.
ChildProcess StartGuardHolder() {
  // The child reports through this pipe whether it got the guard, so the test does not start the
  // installer before the guard is held.
  int ready[2];
  if (pipe(ready) != 0) return ChildProcess();
  const pid_t pid = fork();
  if (pid == 0) {
    const char answer = TakeOneCopyLock(ONE_COPY_MUTEX_NAME) == OneCopyGuard::Acquired ? 'y' : 'n';
    (void)!write(ready[1], &answer, 1);
    // Keeps the process, and with it the guard, alive until a signal ends it.
    pause();
    _exit(0);
  }
  // Without this the read below would wait forever if the child died before answering; now it
  // returns 0 and counts as a refusal.
  close(ready[1]);
  char answer = 'n';
  if (pid < 0 || read(ready[0], &answer, 1) != 1) answer = 'n';
  close(ready[0]);
  ChildProcess holder = ChildProcess::Adopt(pid);
  // A holder without the guard is of no use, so it is killed and the caller's check that it is
  // running fails.
  if (answer != 'y') holder.Kill();
  return holder;
}

TEST_F(WindowTest, ASecondCopyShowsItsBoxCreatesNoWindowAndTouchesNothing) {
  MakeHostDatabase(database);
  WriteConnections(programFolder, database);
  // Here the sleeper must survive: it shows that a refused copy stops before it ends any stale
  // process.
  ChildProcess stale = StartSleeperNamed(folder / "stale", STALE_PROCESS_NAME);
  ChildProcess firstCopy = StartGuardHolder();
  ASSERT_TRUE(firstCopy.Running()) << "the guard could not be taken for the test";

  ChildProcess installer = StartInstaller();
  // Before the title is set, the box bears the program's name.
  const std::string box = WaitForWindow(PROGRAM_NAME, installer);
  ASSERT_FALSE(box.empty()) << "no message box";
  Screenshot(box, "second-copy-box.png");
  // Looked for while the box is open, so a form created behind it would be found.
  EXPECT_TRUE(Windows(FORM1_CAPTION).empty());
  Dismiss(box);

  ASSERT_TRUE(EndedNormally(installer));
  // Checked after the installer has ended, when it can no longer touch the sleeper or the rows.
  EXPECT_TRUE(stale.Running());
  EXPECT_EQ(Rows(database), BEFORE);
}

TEST_F(WindowTest, ACopyStartedAfterOneThatDiedStartsNormally) {
  MakeHostDatabase(database);
  WriteConnections(programFolder, database);
  ChildProcess firstCopy = StartGuardHolder();
  ASSERT_TRUE(firstCopy.Running());
  // A killed process gets no chance to release anything itself, so the next copy can start just
  // because the guard goes with its holder.
  firstCopy.Kill();  // dies holding the guard

  ChildProcess installer = StartInstaller();
  ASSERT_TRUE(EndedNormally(installer));
  // The added row proves a full run; a copy refused by a leftover guard would have left the table
  // as it was.
  EXPECT_EQ(Rows(database), REGISTERED);
}

}  // namespace
}  // namespace vex::installer::test
