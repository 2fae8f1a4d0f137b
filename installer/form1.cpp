#include "installer/form1.h"

#include <exception>

#include "installer/installer_constants.h"
#include "installer/process_cleanup.h"
#include "installer_backend.h"

namespace vex::installer {

namespace {

// A failure inside a guarded block abandons the rest of the block and is
// swallowed: no message, no retry.
void RunStatementBlock(SqlQuery& query, const char* statement) {
  try {
    QueryClose(query);
    QueryClearSql(query);
    QueryAddLine(query, statement);
    (void)QueryExecSql(query);  // the outcome is deliberately not looked at
  } catch (const std::exception&) {
  }
}

// An event handler's failure is shown in a box, as the toolkit of the host does,
// and the window stays open.
template <typename Handler>
void RunEventHandler(InstallerPlatform& platform, Handler handler) {
  try {
    handler();
  } catch (const std::exception& failure) {
    platform.ShowMessage(failure.what());
  }
}

}  // namespace

void CreateForm1(TForm1& Form1, TDM& DM, InstallerPlatform& platform) {
  Form1.SQLQuery1.connection = &DM.SQLConnection1;
  platform.CreateForm(Form1Design());
  FormCreate(Form1, platform);
  // Timer1 is enabled from creation.
  platform.StartTimer(TIMER1_INTERVAL_MS, [&Form1, &platform] {
    RunEventHandler(platform, [&] { Timer1Timer(Form1, platform); });
  });
}

void FormCreate(TForm1& /*Form1*/, InstallerPlatform& platform) {
  (void)TerminateProcessesNamed(STALE_PROCESS_NAME);
  platform.SetCaption(FormComponent::Label1, "");
}

void Timer1Timer(TForm1& Form1, InstallerPlatform& platform) {
  platform.StopTimer();  // fires only once
  // The button is disabled, but its click action still runs when invoked from code.
  SpeedButton1Click(Form1, platform);
}

void SpeedButton1Click(TForm1& Form1, InstallerPlatform& platform) {
  platform.SetCaption(FormComponent::Label1, RUNNING_CAPTION);
  platform.ProcessMessages();
  platform.SetProgressPosition(0);
  platform.SetProgressMax(1);
  platform.SetVisible(FormComponent::ProgressBar1, true);

  // Each statement takes effect on its own; the insert is tried whatever the delete did.
  RunStatementBlock(Form1.SQLQuery1, DELETE_MODEL_SQL);
  RunStatementBlock(Form1.SQLQuery1, INSERT_MODEL_SQL);

  platform.SetProgressPosition(platform.ProgressPosition() + 1);
  platform.ProcessMessages();
  platform.SetCaption(FormComponent::Label1, DONE_CAPTION);
  platform.AppendMemoLine("");
  platform.AppendMemoLine(DONE_CAPTION);
  platform.StartScript(REGISTER_SDK_SCRIPT);
  platform.Sleep(END_DELAY_MS);
  platform.RequestEnd();
}

}  // namespace vex::installer
