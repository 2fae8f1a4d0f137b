/*
 * Replaces the real window, timer and script start with a list of text lines, so that a test can
 * compare what the installer asked for and in which order. Calls that change state also set a few
 * flags and numbers, which RunEventLoop and ProgressPosition use to answer as a live platform
 * would. The event loop runs on the caller's thread without real waiting: it calls the timer
 * handler again and again until the timer is stopped, the end is requested or the limit is
 * reached.
 */
#include "tests/installer/support/recording_platform.h"

#include <algorithm>

namespace vex::installer::test {

namespace {

// A loop that never ends by itself would hang a test: a timer that keeps
// firing without ending the run is cut off here.
constexpr int MAX_TIMER_FIRINGS = 10;

}  // namespace

const char* ComponentName(FormComponent component) {
  switch (component) {
    case FormComponent::SpeedButton1: return "SpeedButton1";
    case FormComponent::ProgressBar1: return "ProgressBar1";
    case FormComponent::Label1: return "Label1";
    case FormComponent::Memo1: return "Memo1";
  }
  return "?";
}

bool RecordingPlatform::Called(const std::string& call) const {
  // The whole line must match, arguments included: "StartTimer" does not find "StartTimer:100".
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

std::vector<std::string> RecordingPlatform::CallsFrom(const std::string& from) const {
  const auto first = std::find(calls.begin(), calls.end(), from);
  return std::vector<std::string>(first, calls.end());
}

OneCopyGuard RecordingPlatform::TakeOneCopyGuard(const char* name) {
  calls.push_back(std::string("TakeOneCopyGuard:") + name);
  return guardAnswer;
}

void RecordingPlatform::InitialiseApplication() { calls.push_back("InitialiseApplication"); }

void RecordingPlatform::SetApplicationTitle(const std::string& title) {
  calls.push_back("SetApplicationTitle:" + title);
}

void RecordingPlatform::RunEventLoop() {
  calls.push_back("RunEventLoop");
  // An end requested earlier, or a form never created, leaves "RunEventLoop" as the sole trace,
  // with neither "ShowForm" nor "EventLoopEnds" after it.
  if (endRequested_ || !formCreated_) return;
  calls.push_back("ShowForm");
  for (int firing = 0; firing < MAX_TIMER_FIRINGS && timerEnabled_ && !endRequested_; ++firing) {
    calls.push_back("TimerFires");
    // The handler runs from a copy, because it may call StartTimer, which replaces onTimer_ while
    // the handler is still running.
    const std::function<void()> handler = onTimer_;
    handler();
  }
  calls.push_back("EventLoopEnds");
}

void RecordingPlatform::RequestEnd() {
  calls.push_back("RequestEnd");
  endRequested_ = true;
}

void RecordingPlatform::ShowMessage(const std::string& text) { calls.push_back("ShowMessage:" + text); }

void RecordingPlatform::Beep() { calls.push_back("Beep"); }

void RecordingPlatform::CreateForm(const FormDesign& design) {
  calls.push_back(std::string("CreateForm:") + design.caption);
  formCreated_ = true;
}

void RecordingPlatform::SetCaption(FormComponent component, const std::string& caption) {
  calls.push_back(std::string("SetCaption:") + ComponentName(component) + ":" + caption);
}

void RecordingPlatform::SetVisible(FormComponent component, bool visible) {
  calls.push_back(std::string("SetVisible:") + ComponentName(component) + ":" + (visible ? "1" : "0"));
}

void RecordingPlatform::SetProgressPosition(int position) {
  calls.push_back("SetProgressPosition:" + std::to_string(position));
  // The recorded line keeps the requested value while the stored position is limited: with a
  // maximum of 100, a request for 120 is recorded as 120 and read back as 100.
  progressPosition_ = std::clamp(position, 0, progressMax_);
}

void RecordingPlatform::SetProgressMax(int maximum) {
  calls.push_back("SetProgressMax:" + std::to_string(maximum));
  progressMax_ = maximum;
  // Lowering the maximum pulls the position down with it; raising it leaves the position alone.
  progressPosition_ = std::min(progressPosition_, progressMax_);
}

int RecordingPlatform::ProgressPosition() { return progressPosition_; }

void RecordingPlatform::AppendMemoLine(const std::string& line) { calls.push_back("AppendMemoLine:" + line); }

void RecordingPlatform::ProcessMessages() { calls.push_back("ProcessMessages"); }

void RecordingPlatform::StartTimer(unsigned intervalMs, std::function<void()> onTimer) {
  calls.push_back("StartTimer:" + std::to_string(intervalMs));
  // A second start replaces the handler of the first; there is a single timer.
  onTimer_ = std::move(onTimer);
  timerEnabled_ = true;
}

void RecordingPlatform::StopTimer() {
  calls.push_back("StopTimer");
  // The handler stays stored, but RunEventLoop checks the flag before the next firing and ends.
  timerEnabled_ = false;
}

void RecordingPlatform::StartScript(const std::string& relativePath) {
  calls.push_back("StartScript:" + relativePath);
}

// Returns at once, so the installer's pauses cost a test no time.
void RecordingPlatform::Sleep(unsigned ms) { calls.push_back("Sleep:" + std::to_string(ms)); }

}  // namespace vex::installer::test
