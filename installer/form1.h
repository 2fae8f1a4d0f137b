// The main window Form1 and the registration run that it starts on its own.
#pragma once

#include "installer/data_module.h"
#include "installer/installer_platform.h"
#include "installer/sql_query.h"

namespace vex::installer {

struct TForm1 {
  SqlQuery SQLQuery1;  // on DM.SQLConnection1
};

// Creation of Form1: the window and its components, FormCreate, then Timer1 counting.
void CreateForm1(TForm1& Form1, TDM& DM, InstallerPlatform& platform);

// Ends stale installer processes and empties Label1.
void FormCreate(TForm1& Form1, InstallerPlatform& platform);
// One-shot start of the run.
void Timer1Timer(TForm1& Form1, InstallerPlatform& platform);
// The registration run.
void SpeedButton1Click(TForm1& Form1, InstallerPlatform& platform);

}  // namespace vex::installer
