#include "installer/program_body.h"

#include "installer/data_module.h"
#include "installer/form1.h"
#include "installer/installer_constants.h"

namespace vex::installer {

namespace {

constexpr int EXIT_NORMAL = 0;

}  // namespace

int RunInstaller(InstallerPlatform& platform, const std::string& programFolder) {
  // A guard that cannot be checked lets start-up go on, like an acquired one.
  if (platform.TakeOneCopyGuard(ONE_COPY_MUTEX_NAME) == OneCopyGuard::OtherCopyRuns) {
    platform.ShowMessage(OTHER_COPY_MESSAGE);
    return EXIT_NORMAL;
  }
  platform.InitialiseApplication();
  platform.SetApplicationTitle(APPLICATION_TITLE);
  TDM DM;
  DataModuleCreate(DM, platform, programFolder);
  // Created even when the connection failed, so the process clean-up still runs.
  TForm1 Form1;
  CreateForm1(Form1, DM, platform);
  platform.RunEventLoop();
  // The application frees what it created, the last first.
  platform.StopTimer();
  DataModuleDestroy(DM);
  return EXIT_NORMAL;
}

}  // namespace vex::installer
