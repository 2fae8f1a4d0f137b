// Ponto_Corvidal_Pacote_ZEV: registers the package's terminal model in the
// host's database and starts the SDK registration script. No arguments.
#include "channel/module.h"
#include "installer/program_body.h"
#include "installer_platform_factory.h"

int main() {
  auto platform = vex::installer::CreateSystemPlatform();
  return vex::installer::RunInstaller(*platform, vex::ProgramFolder());
}
