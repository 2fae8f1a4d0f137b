/*
 * Shows the installer's window, message boxes and timer through the FLTK toolkit. CreateForm
 * builds the widgets from the design and keeps pointers to them, which the setters look up by
 * component; RunEventLoop then shows the window and handles events until an end is requested or
 * the window is closed. Progress values live in a ProgressRange and are copied to the bar, so
 * reading them back does not depend on the widget. The timer callback holds a bare pointer to the
 * platform, so the destructor stops the timer first.
 */
#include "fltk_platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <thread>

#include "installer/installer_constants.h"
#include "installer/progress_range.h"
#include "one_copy_lock.h"
#include "script_start.h"

namespace vex::installer {

namespace {

constexpr char TOOLKIT_SCHEME[] = "gtk+";
// The longest single wait in the event loop, and so about the longest delay before a requested end
// is noticed.
constexpr double LOOP_CHECK_SECONDS = 0.05;
constexpr char MESSAGE_BUTTON[] = "OK";
constexpr FontDesign MESSAGE_FONT{"MS Sans Serif", 13, false};
constexpr int MESSAGE_MARGIN = 16;
constexpr int MESSAGE_BUTTON_WIDTH = 88;
constexpr int MESSAGE_BUTTON_HEIGHT = 26;
constexpr Fl_Color EMBOSS_LIGHT = FL_WHITE;
constexpr Colour PROGRESS_FILL{49, 106, 197};

Fl_Color ToFl(Colour colour) { return fl_rgb_color(colour.red, colour.green, colour.blue); }

// Fonts are named to the toolkit, which asks the system for the nearest
// installed face; a leading ' ' asks for the regular and 'B' for the bold style.
Fl_Font FontFor(const FontDesign& font) {
  // A deque does not move its elements when it grows at the end, so the pointers handed out
  // earlier stay valid. A vector would move them.
  static std::deque<std::string> names;  // the toolkit keeps the pointers
  const std::string name = std::string(font.bold ? "B" : " ") + font.face;
  // A name's place in the list is its font number: the third distinct name gets FL_FREE_FONT + 2.
  // Entries must therefore keep their order.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(i));
  names.push_back(name);
  const auto index = static_cast<Fl_Font>(FL_FREE_FONT + static_cast<int>(names.size() - 1));
  Fl::set_font(index, names.back().c_str());
  return index;
}

// A flat button that the user cannot press; disabled, its caption is drawn
// embossed, as dialog toolkits draw disabled text.
class FlatButton : public Fl_Box {
 public:
  FlatButton(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}

 protected:
  void draw() override {
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    if (label() == nullptr) return;
    fl_font(labelfont(), labelsize());
    if (!active_r()) {
      // The light copy, one pixel right and down, goes first so that the normal text covers it and
      // leaves just an edge showing.
      fl_color(EMBOSS_LIGHT);
      fl_draw(label(), x() + 1, y() + 1, w(), h(), FL_ALIGN_CENTER, nullptr, 0);
    }
    fl_color(labelcolor());
    fl_draw(label(), x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
  }
};

// A modal box with the text and an OK button, centred on the screen; Enter,
// Escape and the close button dismiss it too.
void ShowMessageBox(const std::string& caption, const std::string& text) {
  // RunInstaller can show a message before InitialiseApplication has run, and measuring text needs
  // the display.
  fl_open_display();
  const Fl_Font font = FontFor(MESSAGE_FONT);
  fl_font(font, MESSAGE_FONT.heightPx);
  // A width of 0 going in means that the text is not wrapped; both values come back as the
  // measured size.
  int textWidth = 0, textHeight = 0;
  fl_measure(text.c_str(), textWidth, textHeight, 0);
  // A text of 200 by 30 gives a box of 232 by 104. A short text still leaves room for the button,
  // so the width is at least 120.
  const int width = std::max(textWidth + 2 * MESSAGE_MARGIN, MESSAGE_BUTTON_WIDTH + 2 * MESSAGE_MARGIN);
  const int height = MESSAGE_MARGIN + textHeight + MESSAGE_MARGIN + MESSAGE_BUTTON_HEIGHT + MESSAGE_MARGIN;
  int screenX = 0, screenY = 0, screenW = 0, screenH = 0;
  Fl::screen_work_area(screenX, screenY, screenW, screenH, 0);

  Fl_Window box(screenX + (screenW - width) / 2, screenY + (screenH - height) / 2, width, height);
  box.copy_label(caption.c_str());
  box.xclass(PROGRAM_NAME);
  box.color(ToFl(Form1Design().background));
  // Widgets made before end() become children of the box. Being locals declared after it, they are
  // destroyed first and take themselves out of it.
  Fl_Box message(MESSAGE_MARGIN, MESSAGE_MARGIN, textWidth, textHeight);
  message.copy_label(text.c_str());
  message.labelfont(font);
  message.labelsize(MESSAGE_FONT.heightPx);
  message.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
  Fl_Return_Button ok((width - MESSAGE_BUTTON_WIDTH) / 2, height - MESSAGE_MARGIN - MESSAGE_BUTTON_HEIGHT,
                      MESSAGE_BUTTON_WIDTH, MESSAGE_BUTTON_HEIGHT, MESSAGE_BUTTON);
  ok.labelfont(font);
  ok.labelsize(MESSAGE_FONT.heightPx);
  ok.callback([](Fl_Widget* button, void*) { button->window()->hide(); });
  box.end();
  box.size_range(width, height, width, height);
  box.set_modal();
  // Waiting here keeps handling events and timers, so the form's timer handler can run while the
  // box is open.
  box.show();
  while (box.shown()) Fl::wait();
}

// Deleting the form deletes the widgets that the other pointers lead to; the memo's text buffer is
// no widget and is owned separately.
class FltkPlatform final : public InstallerPlatform {
 public:
  ~FltkPlatform() override {
    StopTimer();
    // The display is parted from its buffer first, since the two are deleted separately.
    if (memo1_ != nullptr) memo1_->buffer(nullptr);
    if (form_ != nullptr) {
      form_->hide();
      delete form_;  // deletes its components too
    }
    delete memoText_;
  }

  OneCopyGuard TakeOneCopyGuard(const char* name) override { return TakeOneCopyLock(name); }

  void InitialiseApplication() override {
    Fl::scheme(TOOLKIT_SCHEME);
    fl_open_display();
  }

  void SetApplicationTitle(const std::string& title) override { title_ = title; }

  void RunEventLoop() override {
    // An end requested before the loop starts, for instance while the form is being set up, means
    // that the window is not shown at all.
    if (endRequested_ || form_ == nullptr) return;
    form_->show();
    // Has to follow show(): the system window that receives the hints does not exist earlier.
    AllowOnlyClosing();
    // Waits are bounded: an end requested from a timer callback is seen
    // without waiting for the next window event.
    while (!endRequested_ && form_->shown()) {
      if (Fl::wait(LOOP_CHECK_SECONDS) < 0) break;
    }
    form_->hide();
    // Handles what is still pending, so that the window goes from the screen before the caller
    // carries on.
    Fl::check();
  }

  // Sets a flag and returns: the calling code runs on, and the loop ends at its next check.
  void RequestEnd() override { endRequested_ = true; }

  void ShowMessage(const std::string& text) override { ShowMessageBox(title_, text); }

  void Beep() override { fl_beep(FL_BEEP_DEFAULT); }

  void CreateForm(const FormDesign& design) override {
    int screenX = 0, screenY = 0, screenW = 0, screenH = 0;
    Fl::screen_work_area(screenX, screenY, screenW, screenH, 0);
    form_ = new Fl_Double_Window(screenX + (screenW - design.clientWidth) / 2,
                                 screenY + (screenH - design.clientHeight) / 2, design.clientWidth,
                                 design.clientHeight);
    form_->copy_label(design.caption);
    form_->xclass(PROGRAM_NAME);
    form_->color(ToFl(design.background));
    form_->labelfont(FontFor(design.defaultFont));
    form_->labelsize(design.defaultFont.heightPx);
    // Equal smallest and largest sizes keep the window from being resized.
    form_->size_range(design.clientWidth, design.clientHeight, design.clientWidth, design.clientHeight);
    form_->callback(OnClose, this);
    // The form is still the current group until end(), so each new widget becomes its child.
    for (const ComponentDesign& component : design.components) AddComponent(component, design.background);
    form_->end();
  }

  void SetCaption(FormComponent component, const std::string& caption) override {
    Fl_Widget* widget = WidgetOf(component);
    if (widget == nullptr) return;
    widget->copy_label(caption.c_str());
    if (component == FormComponent::Label1) FitLabelToText();
    widget->redraw();
    // The label draws no background, so the form has to repaint what the old text covered.
    if (form_ != nullptr) form_->redraw();
  }

  void SetVisible(FormComponent component, bool visible) override {
    Fl_Widget* widget = WidgetOf(component);
    if (widget == nullptr) return;
    if (visible) widget->show();
    else widget->hide();
    if (form_ != nullptr) form_->redraw();
  }

  void SetProgressPosition(int position) override {
    // Out-of-range values are clamped: with a maximum of 100, 150 becomes 100 and -5 becomes 0.
    SetPosition(progress_, position);
    UpdateProgress();
  }

  void SetProgressMax(int maximum) override {
    // Lowering the maximum can pull the position down: at position 70, a maximum of 40 leaves 40,
    // and raising the maximum later does not restore 70.
    SetMaximum(progress_, maximum);
    UpdateProgress();
  }

  int ProgressPosition() override { return progress_.position; }

  void AppendMemoLine(const std::string& line) override {
    // Lines that arrive before the form has its memo are dropped.
    if (memoText_ == nullptr) return;
    memoText_->append((line + "\n").c_str());
  }

  // Handles what is pending without waiting. Timer handlers can run inside this call, even when a
  // timer handler is what made it.
  void ProcessMessages() override { Fl::check(); }

  void StartTimer(unsigned intervalMs, std::function<void()> onTimer) override {
    // Removes an earlier timeout, so that two do not run side by side.
    StopTimer();
    onTimer_ = std::move(onTimer);
    timerSeconds_ = intervalMs / 1000.0;
    timerEnabled_ = true;
    Fl::add_timeout(timerSeconds_, OnTimer, this);
  }

  void StopTimer() override {
    timerEnabled_ = false;
    Fl::remove_timeout(OnTimer, this);
  }

  // The qualified name reaches the free function; the bare name would call this method again
  // without end.
  void StartScript(const std::string& relativePath) override { vex::installer::StartScript(relativePath); }

  // Blocks the thread: no events are handled and no timer fires meanwhile.
  void Sleep(unsigned ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

 private:
  static void OnTimer(void* data) {
    auto* self = static_cast<FltkPlatform*>(data);
    if (!self->timerEnabled_) return;
    // Set up again before the handler runs, so that a StopTimer call inside the handler removes
    // the next timeout as well.
    Fl::repeat_timeout(self->timerSeconds_, OnTimer, self);
    // A copy, because the handler may call StartTimer, which replaces onTimer_ while the handler
    // is still running.
    const std::function<void()> handler = self->onTimer_;
    handler();
  }

  // The close button ends the program; Escape, which the toolkit would take
  // for closing, does nothing in this window.
  static void OnClose(Fl_Widget* window, void* data) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    static_cast<FltkPlatform*>(data)->RequestEnd();
    window->hide();
  }

  void AddComponent(const ComponentDesign& design, Colour background) {
    Fl_Widget* widget = nullptr;
    switch (design.kind) {
      case ComponentKind::FlatButton:
        widget = speedButton1_ = new FlatButton(design.left, design.top, design.width, design.height);
        break;
      case ComponentKind::ProgressBar: {
        progressBar1_ = new Fl_Progress(design.left, design.top, design.width, design.height);
        progressBar1_->selection_color(ToFl(PROGRESS_FILL));
        widget = progressBar1_;
        break;
      }
      case ComponentKind::AutoSizeLabel:
        // Starts without a size; FitLabelToText gives it one at the end, once caption and font are
        // set.
        widget = label1_ = new Fl_Box(design.left, design.top, 0, 0);
        label1_->box(FL_NO_BOX);
        label1_->align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        break;
      case ComponentKind::ReadOnlyMemo: {
        memo1_ = new Fl_Text_Display(design.left, design.top, design.width, design.height);
        memoText_ = new Fl_Text_Buffer();
        memo1_->buffer(memoText_);
        memo1_->textfont(FontFor(design.font));
        memo1_->textsize(design.font.heightPx);
        memo1_->textcolor(ToFl(design.textColour));
        memo1_->scrollbar_align(FL_ALIGN_RIGHT);
        widget = memo1_;
        break;
      }
    }
    if (design.kind != ComponentKind::ReadOnlyMemo) {
      widget->copy_label(design.caption);
      widget->labelfont(FontFor(design.font));
      widget->labelsize(design.font.heightPx);
      widget->labelcolor(ToFl(design.textColour));
      widget->color(ToFl(background));
    }
    if (!design.enabled) widget->deactivate();
    if (!design.visible) widget->hide();
    if (design.kind == ComponentKind::AutoSizeLabel) FitLabelToText();
  }

  // Null until CreateForm has made the component, which is why the callers check the result.
  Fl_Widget* WidgetOf(FormComponent component) const {
    switch (component) {
      case FormComponent::SpeedButton1: return speedButton1_;
      case FormComponent::ProgressBar1: return progressBar1_;
      case FormComponent::Label1: return label1_;
      case FormComponent::Memo1: return memo1_;
    }
    return nullptr;
  }

  void FitLabelToText() {
    if (label1_ == nullptr) return;
    int width = 0, height = 0;
    const char* text = label1_->label();
    if (text != nullptr && *text != '\0') {
      // fl_measure uses the current font, so the label's own is selected first. An empty caption
      // skips this and gives a size of 0 by 0.
      fl_font(label1_->labelfont(), label1_->labelsize());
      fl_measure(text, width, height, 0);
    }
    label1_->resize(label1_->x(), label1_->y(), width, height);
  }

  void UpdateProgress() {
    if (progressBar1_ == nullptr) return;
    progressBar1_->minimum(0);
    progressBar1_->maximum(static_cast<float>(progress_.maximum));
    progressBar1_->value(static_cast<float>(progress_.position));
  }

  // Only moving and closing: no resizing, no minimise or maximise button.
  void AllowOnlyClosing() {
    constexpr unsigned long MWM_HINTS_FUNCTIONS = 1, MWM_HINTS_DECORATIONS = 2;
    constexpr unsigned long MWM_FUNC_MOVE = 4, MWM_FUNC_CLOSE = 32;
    constexpr unsigned long MWM_DECOR_BORDER = 2, MWM_DECOR_TITLE = 8, MWM_DECOR_MENU = 16;
    const Window window = fl_xid(form_);
    if (window == 0) return;
    // The first number says which of the next two count: 1 + 2 = 3. Functions are 4 + 32 = 36 and
    // decorations 2 + 8 + 16 = 26.
    long hints[5] = {static_cast<long>(MWM_HINTS_FUNCTIONS | MWM_HINTS_DECORATIONS),
                     static_cast<long>(MWM_FUNC_MOVE | MWM_FUNC_CLOSE),
                     static_cast<long>(MWM_DECOR_BORDER | MWM_DECOR_TITLE | MWM_DECOR_MENU), 0, 0};
    const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    // Format 32 means an array of long to Xlib, even where a long has 64 bits, so the array must
    // not become one of 32-bit integers.
    XChangeProperty(fl_display, window, atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
  }

  std::string title_ = PROGRAM_NAME;  // until the application's title is set
  // Not reset once set: a later RunEventLoop returns at once.
  bool endRequested_ = false;
  Fl_Double_Window* form_ = nullptr;
  FlatButton* speedButton1_ = nullptr;
  Fl_Progress* progressBar1_ = nullptr;
  Fl_Box* label1_ = nullptr;
  Fl_Text_Display* memo1_ = nullptr;
  Fl_Text_Buffer* memoText_ = nullptr;
  ProgressRange progress_;
  std::function<void()> onTimer_;
  double timerSeconds_ = 0;
  bool timerEnabled_ = false;
};

}  // namespace

// The class is local to this file, so callers get it through the interface and own the result.
std::unique_ptr<InstallerPlatform> CreateFltkPlatform() { return std::make_unique<FltkPlatform>(); }

}  // namespace vex::installer
