/*
 * Puts up the installer's one window with Win32 calls, runs its message loop and carries out the
 * requests made through InstallerPlatform. InitialiseApplication has to come before CreateForm,
 * which needs the registered window class, and RunEventLoop shows the finished form. Windows hands
 * messages to FormProc, which finds the object through a pointer kept in the window and passes on
 * painting, colours, timer ticks and closing. Ending runs through one flag: RequestEnd and
 * ProcessMessages set endRequested_, and RunEventLoop stops on it.
 */
#include "win32_platform.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "installer/installer_constants.h"
#include "installer/progress_range.h"
#include "one_copy_lock.h"
#include "script_start.h"
#include "text_1252.h"

namespace vex::installer {

namespace {

constexpr char FORM_CLASS[] = "TForm1";

// Registers the progress bar's class. The common controls from version 4.70 on
// (the version 6 that the manifest asks for among them) want
// InitCommonControlsEx; the first Windows 95 has only InitCommonControls, so
// the newer call is looked up rather than imported.
void InitialiseCommonControls() {
  InitCommonControls();
  using InitialiseEx = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  const HMODULE library = GetModuleHandleA("comctl32.dll");
  if (library == nullptr) return;
  const auto initialiseEx = reinterpret_cast<InitialiseEx>(
      reinterpret_cast<void*>(GetProcAddress(library, "InitCommonControlsEx")));
  // Without the newer call, what InitCommonControls registered above has to do.
  if (initialiseEx == nullptr) return;
  INITCOMMONCONTROLSEX controls{};
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS;
  initialiseEx(&controls);
}
constexpr UINT_PTR TIMER1_ID = 1;
// Dialog frame: caption and system menu only; no sizing border, no minimise
// or maximise button.
constexpr DWORD FORM_STYLE = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FORM_EX_STYLE = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;
// The system menu keeps Move and Close.
constexpr UINT REMOVED_MENU_COMMANDS[] = {SC_RESTORE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE};

COLORREF ToColorRef(Colour colour) { return RGB(colour.red, colour.green, colour.blue); }

// A negative height asks for that character height, leading excluded.
HFONT CreateDesignFont(const FontDesign& font) {
  return CreateFontA(-font.heightPx, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                     DEFAULT_PITCH | FF_DONTCARE, font.face);
}

// The windowless parts of the form (the flat button), drawn by the form itself.
struct PaintedComponent {
  // In the form's client coordinates; right and bottom lie just outside the button.
  RECT bounds{};
  std::string caption;  // in the window's code page
  HFONT font = nullptr;
  COLORREF textColour = 0;
  bool enabled = true;
  bool visible = true;
};

// The window keeps a plain pointer to this object, so the object must outlive it, which the
// destructor sees to. form_ is null before CreateForm and again once the window is destroyed, and
// the methods that need a window check for that.
class Win32Platform final : public InstallerPlatform {
 public:
  ~Win32Platform() override {
    StopTimer();
    // WM_DESTROY is handled inside this call and clears form_. The fonts go only afterwards,
    // because the controls use them until they are destroyed.
    if (form_ != nullptr) DestroyWindow(form_);
    for (HFONT font : fonts_) DeleteObject(font);
  }

  OneCopyGuard TakeOneCopyGuard(const char* name) override { return TakeOneCopyLock(name); }

  void InitialiseApplication() override {
    InitialiseCommonControls();
    WNDCLASSEXA formClass{};
    formClass.cbSize = sizeof formClass;
    formClass.lpfnWndProc = FormProc;
    formClass.hInstance = GetModuleHandleA(nullptr);
    formClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    formClass.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    formClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    formClass.lpszClassName = FORM_CLASS;
    RegisterClassExA(&formClass);
  }

  void SetApplicationTitle(const std::string& title) override { title_ = ToWindows1252(title); }

  void RunEventLoop() override {
    // With no form, for instance after CreateWindowExA failed, there would be nothing the user
    // could close, so the loop is not entered.
    if (endRequested_ || form_ == nullptr) return;
    ShowWindow(form_, SW_SHOWNORMAL);
    UpdateWindow(form_);
    MSG message;
    // The flag is tested as well as WM_QUIT, since ProcessMessages may already have taken that
    // message off the queue; GetMessageA would then wait for one that never comes.
    while (!endRequested_) {
      const BOOL got = GetMessageA(&message, nullptr, 0, 0);
      if (got == 0 || got == -1) break;  // the end, or no queue to read
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  void RequestEnd() override {
    if (endRequested_) return;
    endRequested_ = true;
    PostQuitMessage(0);  // wakes the event loop if it is waiting
  }

  void ShowMessage(const std::string& text) override {
    // Without a main window the box still keeps the thread's windows waiting.
    const UINT ownerFlag = form_ != nullptr ? 0 : MB_TASKMODAL;
    // The box runs a message loop of its own, so the form still paints and its timer handler can
    // run before this call returns.
    MessageBoxA(form_, ToWindows1252(text).c_str(), title_.c_str(), MB_OK | MB_SETFOREGROUND | ownerFlag);
  }

  void Beep() override { MessageBeep(MB_OK); }

  void CreateForm(const FormDesign& design) override {
    RECT frame{0, 0, design.clientWidth, design.clientHeight};
    // Grows the client area to the whole window. A client area of 400 by 300 might become (-3,
    // -22, 403, 303): left and top turn negative, so the size is taken from differences, here 406
    // by 325.
    AdjustWindowRectEx(&frame, FORM_STYLE, FALSE, FORM_EX_STYLE);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the desktop.
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    // The last argument reaches FormProc in WM_NCCREATE. Messages sent during this call are
    // handled while form_ is still null. The style lacks WS_VISIBLE, so the form stays hidden
    // until RunEventLoop.
    form_ = CreateWindowExA(FORM_EX_STYLE, FORM_CLASS, ToWindows1252(design.caption).c_str(), FORM_STYLE, left,
                            top, width, height, nullptr, nullptr, GetModuleHandleA(nullptr), this);
    if (form_ == nullptr) return;
    // FALSE gives this window its own copy of the menu, so the deletions touch no other window.
    HMENU systemMenu = GetSystemMenu(form_, FALSE);
    for (UINT command : REMOVED_MENU_COMMANDS) DeleteMenu(systemMenu, command, MF_BYCOMMAND);
    for (const ComponentDesign& component : design.components) AddComponent(component);
  }

  void SetCaption(FormComponent component, const std::string& caption) override {
    const std::string text = ToWindows1252(caption);
    switch (component) {
      case FormComponent::SpeedButton1:
        speedButton1_.caption = text;
        RepaintSpeedButton();
        break;
      case FormComponent::Label1:
        if (label1_ == nullptr) return;
        // The text goes in first, because FitLabelToText reads it back from the control to measure
        // it.
        SetWindowTextA(label1_, text.c_str());
        FitLabelToText();
        break;
      case FormComponent::Memo1:
        if (memo1_ != nullptr) SetWindowTextA(memo1_, text.c_str());
        break;
      case FormComponent::ProgressBar1: break;  // no caption
    }
  }

  void SetVisible(FormComponent component, bool visible) override {
    if (component == FormComponent::SpeedButton1) {
      speedButton1_.visible = visible;
      RepaintSpeedButton();
      return;
    }
    HWND control = ControlOf(component);
    if (control != nullptr) ShowWindow(control, visible ? SW_SHOW : SW_HIDE);
  }

  void SetProgressPosition(int position) override {
    // The numbers are kept in progress_ whether or not the bar exists; AddComponent sends them on
    // when it creates the bar.
    SetPosition(progress_, position);
    UpdateProgress();
  }

  void SetProgressMax(int maximum) override {
    SetMaximum(progress_, maximum);
    UpdateProgress();
  }

  int ProgressPosition() override { return progress_.position; }

  void AppendMemoLine(const std::string& line) override {
    if (memo1_ == nullptr) return;
    const std::string text = ToWindows1252(line) + "\r\n";
    const auto end = static_cast<WPARAM>(GetWindowTextLengthA(memo1_));
    // Equal start and end make an empty selection behind the last character, so the replacement
    // inserts there and overwrites nothing. ES_READONLY stops the user's typing, not this message.
    SendMessageA(memo1_, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageA(memo1_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
  }

  // Empties the queue without waiting, so that the window stays alive during long work. Handlers,
  // the timer's included, run inside this call, and the caller must expect its state to have
  // changed afterwards.
  void ProcessMessages() override {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        endRequested_ = true;  // the loop ends as soon as it runs again
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
  }

  // The timer belongs to the main window, which exists from CreateForm on.
  void StartTimer(unsigned intervalMs, std::function<void()> onTimer) override {
    StopTimer();
    // A handler may start a new timer while it runs: FormProc calls a copy, so this assignment
    // does not destroy the function being executed.
    onTimer_ = std::move(onTimer);
    if (form_ == nullptr) return;
    timerEnabled_ = SetTimer(form_, TIMER1_ID, intervalMs, nullptr) != 0;
  }

  void StopTimer() override {
    if (timerEnabled_ && form_ != nullptr) KillTimer(form_, TIMER1_ID);
    timerEnabled_ = false;
  }

  // The qualified name matters: a plain StartScript would find this member again and recurse
  // without end. The same holds for Sleep below.
  void StartScript(const std::string& relativePath) override { vex::installer::StartScript(relativePath); }

  void Sleep(unsigned ms) override { ::Sleep(ms); }

 private:
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
      // Messages that arrive before this one find no pointer and take the default handling.
      // WM_NCCREATE itself goes on to DefWindowProcA, whose result lets the creation continue.
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Platform*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    switch (message) {
      case WM_PAINT:
        self->Paint(window);
        return 0;
      case WM_CTLCOLORSTATIC:
        return self->ControlColours(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam));
      case WM_TIMER:
        // KillTimer does not remove ticks already in the queue; the flag drops one that arrives
        // after StopTimer.
        if (wParam == TIMER1_ID && self->timerEnabled_) {
          const std::function<void()> handler = self->onTimer_;  // the handler may stop the timer
          if (handler) handler();
        }
        return 0;
      case WM_DESTROY:
        // The main window closed by the user: the program ends.
        self->timerEnabled_ = false;
        // Windows destroys the child controls and the timer along with the form. Clearing the
        // handles turns later calls such as SetCaption or AppendMemoLine into no-ops instead of
        // letting them use dead windows.
        self->form_ = nullptr;
        self->ForgetControls();
        self->RequestEnd();
        return 0;
      default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
  }

  HFONT Font(const FontDesign& design) {
    HFONT font = CreateDesignFont(design);
    if (font != nullptr) fonts_.push_back(font);
    // The stock font stands in when creation fails. It belongs to the system and so is kept out of
    // fonts_, which the destructor deletes.
    return font != nullptr ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }

  HWND Control(const char* windowClass, DWORD style, DWORD exStyle, const ComponentDesign& design, int width,
               int height) {
    if (!design.visible) style &= ~static_cast<DWORD>(WS_VISIBLE);
    else style |= WS_VISIBLE;
    if (!design.enabled) style |= WS_DISABLED;
    HWND control = CreateWindowExA(exStyle, windowClass, ToWindows1252(design.caption).c_str(), WS_CHILD | style,
                                   design.left, design.top, width, height, form_, nullptr,
                                   GetModuleHandleA(nullptr), nullptr);
    // WM_SETFONT does not hand over ownership: the control only uses the font, and fonts_ keeps it
    // for deletion.
    if (control != nullptr) SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(design.font)), FALSE);
    return control;
  }

  void AddComponent(const ComponentDesign& design) {
    switch (design.kind) {
      case ComponentKind::FlatButton:
        // Windowless, like a speed button: the form paints it.
        speedButton1_.bounds = {design.left, design.top, design.left + design.width, design.top + design.height};
        speedButton1_.caption = ToWindows1252(design.caption);
        speedButton1_.font = Font(design.font);
        speedButton1_.textColour = ToColorRef(design.textColour);
        speedButton1_.enabled = design.enabled;
        speedButton1_.visible = design.visible;
        break;
      case ComponentKind::ProgressBar:
        progressBar1_ = Control(PROGRESS_CLASSA, 0, 0, design, design.width, design.height);
        UpdateProgress();
        break;
      case ComponentKind::AutoSizeLabel:
        // Created with no size; FitLabelToText sizes it once Control has set the font that the
        // measuring depends on.
        label1_ = Control("STATIC", SS_LEFT | SS_NOPREFIX, 0, design, 0, 0);
        label1Colour_ = ToColorRef(design.textColour);
        FitLabelToText();
        break;
      case ComponentKind::ReadOnlyMemo:
        memo1_ = Control("EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE, design,
                         design.width, design.height);
        memo1Colour_ = ToColorRef(design.textColour);
        break;
    }
  }

  HWND ControlOf(FormComponent component) const {
    switch (component) {
      case FormComponent::ProgressBar1: return progressBar1_;
      case FormComponent::Label1: return label1_;
      case FormComponent::Memo1: return memo1_;
      case FormComponent::SpeedButton1: break;
    }
    return nullptr;
  }

  void ForgetControls() { progressBar1_ = label1_ = memo1_ = nullptr; }

  void FitLabelToText() {
    if (label1_ == nullptr) return;
    const int length = GetWindowTextLengthA(label1_);
    // One more than the length, for the terminating null: "Ready" has 5 characters and needs 6. An
    // empty label skips the measuring and shrinks to 0 by 0.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    GetWindowTextA(label1_, text.data(), length + 1);
    SIZE size{0, 0};
    if (length > 0) {
      HDC dc = GetDC(label1_);
      // A fresh device context holds the system font, so the label's own is selected for
      // measuring, and the previous one is put back before the release.
      HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(label1_, WM_GETFONT, 0, 0)));
      GetTextExtentPoint32A(dc, text.c_str(), length, &size);
      SelectObject(dc, previous);
      ReleaseDC(label1_, dc);
    }
    SetWindowPos(label1_, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(label1_, nullptr, TRUE);
  }

  void UpdateProgress() {
    if (progressBar1_ == nullptr) return;
    // The range goes first because the bar limits a position to its current range. A new bar runs
    // from 0 to 100, so with a maximum of 200 a position of 150 sent first would end up at 100.
    SendMessageA(progressBar1_, PBM_SETRANGE32, 0, progress_.maximum);
    SendMessageA(progressBar1_, PBM_SETPOS, static_cast<WPARAM>(progress_.position), 0);
  }

  void RepaintSpeedButton() {
    // TRUE has the background erased. The caption is drawn transparently, so the old text would
    // otherwise show through the new.
    if (form_ != nullptr) InvalidateRect(form_, &speedButton1_.bounds, TRUE);
  }

  void Paint(HWND window) {
    PAINTSTRUCT paint;
    // BeginPaint and EndPaint run even when there is no button to draw; they mark the area as
    // painted, and without them WM_PAINT would keep coming.
    HDC dc = BeginPaint(window, &paint);
    const PaintedComponent& button = speedButton1_;
    if (button.visible && !button.caption.empty()) {
      HGDIOBJ previous = SelectObject(dc, button.font);
      SetBkMode(dc, TRANSPARENT);
      RECT bounds = button.bounds;
      constexpr UINT format = DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;
      const int length = static_cast<int>(button.caption.size());
      if (!button.enabled) {
        // Disabled text is drawn embossed: a light copy one pixel down and right.
        RECT light = bounds;
        OffsetRect(&light, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        // Drawn before the normal text, which then covers all but the light edge.
        DrawTextA(dc, button.caption.c_str(), length, &light, format);
      }
      SetTextColor(dc, button.textColour);
      DrawTextA(dc, button.caption.c_str(), length, &bounds, format);
      SelectObject(dc, previous);
    }
    EndPaint(window, &paint);
  }

  // Label1 on the form's face; the read-only memo keeps a text box's face.
  LRESULT ControlColours(HWND control, HDC dc) {
    if (control == label1_) {
      SetTextColor(dc, label1Colour_);
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // A read-only edit control asks for its colours with WM_CTLCOLORSTATIC, like a label, which is
    // why the memo is handled here. The text background and the returned brush must match, or the
    // lines would stand on strips of another colour.
    if (control == memo1_) {
      SetTextColor(dc, memo1Colour_);
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    return DefWindowProcA(form_, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  }

  std::string title_ = PROGRAM_NAME;  // until the application's title is set
  bool endRequested_ = false;
  HWND form_ = nullptr;
  PaintedComponent speedButton1_;
  HWND progressBar1_ = nullptr;
  HWND label1_ = nullptr;
  HWND memo1_ = nullptr;
  COLORREF label1Colour_ = 0;
  COLORREF memo1Colour_ = 0;
  // Owned here; deleted by the destructor after the window is gone.
  std::vector<HFONT> fonts_;
  ProgressRange progress_;
  std::function<void()> onTimer_;
  bool timerEnabled_ = false;
};

}  // namespace

// Construction alone registers no class and opens no window; that waits for InitialiseApplication
// and CreateForm.
std::unique_ptr<InstallerPlatform> CreateWin32Platform() { return std::make_unique<Win32Platform>(); }

}  // namespace vex::installer
