// What the installer's start-up and registration run need of the system: the
// application object, the window and its components, message boxes, the
// beep, the timer, the single-copy guard, starting the script and sleeping.
// The start-up and the run are plain code over this; each system (and the
// tests' recording stand-in) supplies one implementation.
#pragma once

#include <functional>
#include <string>

#include "installer/form1_design.h"

namespace vex::installer {

enum class OneCopyGuard {
  Acquired,       // this is the only copy
  OtherCopyRuns,  // another process holds the guard
  Failed,         // the guard could not be checked: start-up goes on
};

class InstallerPlatform {
 public:
  virtual ~InstallerPlatform() = default;

  // Taken for the life of the process; the system drops it when the holder ends.
  virtual OneCopyGuard TakeOneCopyGuard(const char* name) = 0;

  virtual void InitialiseApplication() = 0;
  virtual void SetApplicationTitle(const std::string& title) = 0;
  // Runs the event loop until the end is requested or the main window is
  // closed; the main window is shown as the loop starts, unless the end has
  // already been requested.
  virtual void RunEventLoop() = 0;
  // Takes effect when the event loop next runs: work under way finishes first.
  virtual void RequestEnd() = 0;

  // Modal, with an OK button; returns once the user dismissed it.
  virtual void ShowMessage(const std::string& text) = 0;
  virtual void Beep() = 0;

  // The main window with its components, as designed; not yet shown.
  virtual void CreateForm(const FormDesign& design) = 0;
  virtual void SetCaption(FormComponent component, const std::string& caption) = 0;
  virtual void SetVisible(FormComponent component, bool visible) = 0;
  virtual void SetProgressPosition(int position) = 0;
  virtual void SetProgressMax(int maximum) = 0;
  virtual int ProgressPosition() = 0;
  virtual void AppendMemoLine(const std::string& line) = 0;
  // Handles the window messages that are waiting (repaints among them), then returns.
  virtual void ProcessMessages() = 0;

  // One timer: fires every intervalMs while enabled.
  virtual void StartTimer(unsigned intervalMs, std::function<void()> onTimer) = 0;
  virtual void StopTimer() = 0;

  // Starts the script relative to the current folder; not waited for, not checked.
  virtual void StartScript(const std::string& relativePath) = 0;
  virtual void Sleep(unsigned ms) = 0;
};

}  // namespace vex::installer
