// What the installer's tests share: file helpers, bounded commands, stand-ins
// for stale installer processes, and host databases made and read with the
// database's own command-line tool.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/test_support.h"

namespace vex::installer::test {

// Shared with the other test programs: a private temporary folder, and a
// child process that is killed and reaped when the object goes.
using ::vex::test::ChildOptions;
using ::vex::test::ChildProcess;
using ::vex::test::TempFolder;

// A generous bound for commands that normally end at once.
inline constexpr int COMMAND_TIMEOUT_MS = 60000;

bool WriteTextFile(const std::string& path, const std::string& text, mode_t mode = 0644);
bool ReadTextFile(const std::string& path, std::string& out);
bool FileExists(const std::string& path);
bool CopyFile(const std::string& from, const std::string& to, mode_t mode);
bool MakeFolder(const std::string& path);

// Runs a program found on PATH with the text on its standard input; its
// standard output and error go to `output`. The exit code, or -1 when it
// could not start or was killed for running past the time-out.
int RunCommand(const std::vector<std::string>& argv, const std::string& input, std::string& output,
               int timeoutMs = COMMAND_TIMEOUT_MS);

// A copy of the system's sleep program under that file name in that folder,
// started to sleep for a minute: a stand-in for a stale installer process.
ChildProcess StartSleeperNamed(const std::string& folder, const std::string& fileName);

// The host database: a table MODELO as the host has it.
inline constexpr char MODELO_TABLE_SQL[] = "CREATE TABLE MODELO (EQUIP VARCHAR(40), CODIGO INTEGER);";

struct ModelRow {
  std::string equip;
  int codigo;
  bool operator==(const ModelRow& other) const { return equip == other.equip && codigo == other.codigo; }
};

// Creates the database (a local file for the embedded engine, or host/port:path
// for a server) and runs the statements in it; `login` is "" for the embedded
// engine's default or "USER 'x' PASSWORD 'y'".
bool CreateDatabase(const std::string& database, const std::string& statements,
                    const std::string& login = "USER 'SYSDBA'");
// The rows of MODELO, ordered by EQUIP and CODIGO; false when they cannot be read.
bool ReadModelRows(const std::string& database, std::vector<ModelRow>& out,
                   const std::string& login = "USER 'SYSDBA'");

// The text of a connections file with one CorvidalConnection section.
std::string ConnectionsFile(const std::vector<std::string>& lines);

}  // namespace vex::installer::test
