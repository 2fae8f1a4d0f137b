// A stand-in for the installer's platform that records every call in order
// and plays the event loop: while the loop runs, an enabled timer fires.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "installer/installer_platform.h"

namespace vex::installer::test {

class RecordingPlatform final : public InstallerPlatform {
 public:
  // What the single-copy guard answers.
  OneCopyGuard guardAnswer = OneCopyGuard::Acquired;
  // Every call, one line each: "Beep", "ShowMessage:<text>", "SetCaption:Label1:<text>", ...
  std::vector<std::string> calls;

  bool Called(const std::string& call) const;
  // The calls from the first one equal to `from` on; empty when there is none.
  std::vector<std::string> CallsFrom(const std::string& from) const;

  OneCopyGuard TakeOneCopyGuard(const char* name) override;
  void InitialiseApplication() override;
  void SetApplicationTitle(const std::string& title) override;
  void RunEventLoop() override;
  void RequestEnd() override;
  void ShowMessage(const std::string& text) override;
  void Beep() override;
  void CreateForm(const FormDesign& design) override;
  void SetCaption(FormComponent component, const std::string& caption) override;
  void SetVisible(FormComponent component, bool visible) override;
  void SetProgressPosition(int position) override;
  void SetProgressMax(int maximum) override;
  int ProgressPosition() override;
  void AppendMemoLine(const std::string& line) override;
  void ProcessMessages() override;
  void StartTimer(unsigned intervalMs, std::function<void()> onTimer) override;
  void StopTimer() override;
  void StartScript(const std::string& relativePath) override;
  void Sleep(unsigned ms) override;

 private:
  bool endRequested_ = false;
  bool formCreated_ = false;
  bool timerEnabled_ = false;
  std::function<void()> onTimer_;
  int progressPosition_ = 0;
  int progressMax_ = 100;
};

const char* ComponentName(FormComponent component);

}  // namespace vex::installer::test
