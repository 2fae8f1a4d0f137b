// What the installer's tests share: private temporary folders, bounded child
// processes, and host databases made and read with the database's own
// command-line tool.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vex::installer::test {

// Generous bounds for waits that normally end at once.
inline constexpr int COMMAND_TIMEOUT_MS = 60000;
inline constexpr int PROCESS_END_TIMEOUT_MS = 10000;

// A fresh folder under /tmp, removed with everything in it at the end.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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

// A child process of the test, killed and reaped when the object goes.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The program at `path` with those arguments, in folder `workFolder` (the
  // test's own when empty), with extra environment entries "NAME=value".
  static ChildProcess Start(const std::string& path, const std::vector<std::string>& args,
                            const std::string& workFolder = std::string(),
                            const std::vector<std::string>& extraEnvironment = {},
                            const std::string& outputFile = std::string());
  // Adopts a process made with fork().
  static ChildProcess Adopt(pid_t pid);

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  // True once the process has ended (it is reaped then).
  bool Ended();
  bool WaitEnded(int timeoutMs = PROCESS_END_TIMEOUT_MS);
  // The raw wait status once ended.
  int status() const { return status_; }
  void Kill();

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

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
