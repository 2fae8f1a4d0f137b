// host_exerciser: calls the library's entry points the way a host does, from
// a script on the command line. See EXERCISER_USAGE.
#include <cstdio>
#include <string>

#include "tools/host_exerciser/entry_points.h"
#include "tools/host_exerciser/exerciser_script.h"
#include "vex_version.h"

int main(int argc, char** argv) {
  if (vex::AnswerVersionRequest(argc, argv, "host_exerciser")) return 0;
  vex::ExerciserCommandLine commandLine;
  std::string error;
  const int parsed = vex::ParseExerciserCommandLine(argc, argv, commandLine, error);
  if (parsed == 1) {
    std::fputs(vex::EXERCISER_USAGE, stdout);
    return 0;
  }
  if (parsed < 0) {
    std::fprintf(stderr, "host_exerciser: %s\n\n%s", error.c_str(), vex::EXERCISER_USAGE);
    return 2;
  }

  vex::LinkEntryPoints entry;
  if (!vex::LoadLinkLibrary(commandLine.libraryPath, entry, error)) {
    std::fprintf(stderr, "host_exerciser: cannot load %s: %s\n",
                 commandLine.libraryPath.empty() ? vex::LINK_LIBRARY_FILE
                                                 : commandLine.libraryPath.c_str(),
                 error.c_str());
    return 1;
  }
  std::printf("loaded %s\n", entry.loadedFrom.c_str());
  std::fflush(stdout);
  // The library is left loaded: handles the script did not close may still
  // have threads running in it.
  return vex::RunScript(entry, commandLine.steps) == 0 ? 0 : 1;
}
