#include "tests/installer/support/installer_test_support.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vex::installer::test {

namespace {

std::string Trim(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

bool WriteTextFile(const std::string& path, const std::string& text, mode_t mode) {
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file << text;
    if (!file) return false;
  }
  return chmod(path.c_str(), mode) == 0;
}

bool ReadTextFile(const std::string& path, std::string& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream content;
  content << file.rdbuf();
  out = content.str();
  return true;
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

bool CopyFile(const std::string& from, const std::string& to, mode_t mode) {
  std::error_code error;
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error);
  return !error && chmod(to.c_str(), mode) == 0;
}

bool MakeFolder(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error;
}

int RunCommand(const std::vector<std::string>& argv, const std::string& input, std::string& output,
               int timeoutMs) {
  output.clear();
  if (argv.empty()) return -1;
  ChildProcess command(argv[0], ChildOptions{.arguments = std::vector<std::string>(argv.begin() + 1, argv.end()),
                                             .feedInput = true});
  if (!command.started()) return -1;
  // The input is small: it fits the pipe, so writing it whole cannot block for long.
  command.WriteInput(input);
  command.CloseInput();
  const int code = command.WaitForExit(timeoutMs);
  output = command.output();
  return code;  // a command past its time-out is killed as `command` goes
}

ChildProcess StartSleeperNamed(const std::string& folder, const std::string& fileName) {
  const std::string path = folder + "/" + fileName;
  if (!MakeFolder(folder) || !CopyFile("/bin/sleep", path, 0755)) return ChildProcess();
  return ChildProcess(path, {"60"});
}

bool CreateDatabase(const std::string& database, const std::string& statements, const std::string& login) {
  std::string output;
  const std::string script =
      "CREATE DATABASE '" + database + "' " + login + ";\n" + statements + "\nCOMMIT;\n";
  return RunCommand({"isql-fb", "-q", "-bail"}, script, output) == 0;
}

bool ReadModelRows(const std::string& database, std::vector<ModelRow>& out, const std::string& login) {
  out.clear();
  std::string output;
  const std::string script = "CONNECT '" + database + "' " + login +
                             ";\nSET LIST ON;\nSELECT EQUIP, CODIGO FROM MODELO ORDER BY EQUIP, CODIGO;\n";
  if (RunCommand({"isql-fb", "-q", "-bail"}, script, output) != 0) return false;
  std::istringstream lines(output);
  std::string line;
  ModelRow row{};
  while (std::getline(lines, line)) {
    if (line.rfind("EQUIP ", 0) == 0) {
      row.equip = Trim(line.substr(6));
    } else if (line.rfind("CODIGO ", 0) == 0) {
      row.codigo = std::atoi(Trim(line.substr(7)).c_str());
      out.push_back(row);
    }
  }
  return true;
}

std::string ConnectionsFile(const std::vector<std::string>& lines) {
  std::string text = "[CorvidalConnection]\n";
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace vex::installer::test
