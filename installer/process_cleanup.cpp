/*
 * Turns the wanted name into a matching rule and passes it to the process walk, whose count it
 * returns.
 */
#include "installer/process_cleanup.h"

#include <exception>

#include "installer/name_match.h"
#include "installer/process_walk.h"

namespace vex::installer {

int TerminateProcessesNamed(const std::string& name) {
  try {
    const NameMode mode = ChooseNameMode(name);
    // The rule holds name by reference, so it must not outlive this call.
    return EndProcessesChosen([&name, mode](const std::string& imagePath, const std::string& imageName) {
      return ProgramMatches(name, mode, imagePath, imageName);
    });
  } catch (const std::exception&) {
    return 0;  // the clean-up never stops start-up
  }
}

}  // namespace vex::installer
