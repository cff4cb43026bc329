/*
 * Builds the panel's native window from the kPanelLayout table and turns its messages into calls
 * on the form. The controls come in two batches: the constructor makes the first, and a message
 * that Show posts makes the rest. Attach connects the form and binds the controls made so far,
 * while later ones are bound as they are made. Until then WindowProc leaves messages to the
 * system, so Attach has to come before the posted message is dispatched. Control notifications,
 * direct or passed on by a frame, are matched to their binding by window handle.
 */
#include "app/win32/panel_window.h"

#include <commctrl.h>

#include "app/win32/resource.h"
#include "win32/text_code_page.h"

namespace {

constexpr wchar_t kFrameClassName[] = L"LumaveilFrame";
constexpr UINT kCreateSettingsArea = WM_APP + 2;
constexpr DWORD kPanelStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets the Tab key's search go into child windows; the frames carry it too, or
// the controls inside them would be skipped.
constexpr DWORD kPanelExStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;

// A frame is a plain container: it draws its edge and hands its controls'
// notifications on to the panel.
LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_HSCROLL:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      // The lparam still holds the control's own handle, so the panel finds it as if it were a
      // direct child. The answer is returned as well, since for the colour messages it is the
      // brush to paint with.
      return SendMessageW(GetParent(hwnd), message, wparam, lparam);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT rc;
      GetClientRect(hwnd, &rc);
      DrawEdge(dc, &rc, EDGE_ETCHED, BF_RECT);
      EndPaint(hwnd, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void RegisterFrameClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = FrameProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A class brush may be a system colour's index plus one, which keeps index 0 apart from no
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFrameClassName;
  RegisterClassExW(&wc);
}

struct ControlClass {
  const wchar_t* name;
  DWORD style;
};

ControlClass ClassFor(const ControlSpec& entry) {
  switch (entry.kind) {
    case ControlKind::Button:
      return {L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP};
    case ControlKind::CheckBox:
      // Not the auto style: the model owns the state and runs the handler.
      return {L"BUTTON", BS_CHECKBOX | WS_TABSTOP};
    case ControlKind::Slider:
      return {TRACKBAR_CLASSW, TBS_HORZ | TBS_AUTOTICKS | WS_TABSTOP};
    case ControlKind::Frame:
      return {kFrameClassName, 0};
    case ControlKind::Label:
      break;
  }
  const DWORD align = entry.align == TextAlign::Centre  ? SS_CENTER
                      : entry.align == TextAlign::Right ? SS_RIGHT
                                                       : SS_LEFT;
  // A window's title may be longer than the line that names it.
  const DWORD ellipsis = entry.id == ControlId::lblCoveredBy ? SS_ENDELLIPSIS : 0;
  // SS_NOPREFIX shows an ampersand as it is instead of underlining the next letter.
  return {L"STATIC", align | SS_NOPREFIX | ellipsis};
}

}  // namespace

Win32PanelWindow::Win32PanelWindow(HINSTANCE instance) {
  RegisterFrameClass(instance);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(IDI_LUMAVEIL));
  wc.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(IDI_LUMAVEIL), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kPanelClassName;
  RegisterClassExW(&wc);

  auto make_font = [this](PanelFont font, int weight) {
    LOGFONTW lf{};
    lf.lfHeight = FontPixelHeight(font, dpi_);
    lf.lfWeight = weight;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcscpy(lf.lfFaceName, L"MS Sans Serif");
    return FontHandle(CreateFontIndirectW(&lf));
  };
  bold975_ = make_font(PanelFont::Bold975, FW_BOLD);
  bold825_ = make_font(PanelFont::Bold825, FW_BOLD);
  regular825_ = make_font(PanelFont::Regular825, FW_NORMAL);

  // Design place: the window in the screen's top-left corner around the
  // panel's client area; already at the height start-up gives it first,
  // which then costs no move.
  RECT outer{0, 0, Pixels(kPanelClientWidth), Pixels(kPanelClientHeight)};
  // Adding the caption and borders moves left and top below zero, so the width is taken as right
  // minus left.
  AdjustWindowRectEx(&outer, kPanelStyle, FALSE, kPanelExStyle);
  hwnd_ = CreateWindowExW(kPanelExStyle, kPanelClassName, L"", kPanelStyle, 0, 0,
                          outer.right - outer.left, Pixels(kPanelLoadHeight), nullptr, nullptr, instance, this);

  // The fonts and the window must exist by now, as each control is created inside the window and
  // given its font at once.
  CreateControls(kRunStripControls);
}

// The count is the total to reach, not the number to add: with 10 controls made, a count of 25
// makes entries 10 to 24, and a count of 10 makes none.
void Win32PanelWindow::CreateControls(size_t count) {
  const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
  while (controls_.size() < count) {
    const ControlSpec& entry = kPanelLayout[controls_.size()];
    HWND parent = hwnd_;
    if (entry.container != kNoContainer) {
      // A container has to stand before its contents in kPanelLayout, because its handle is read
      // from the controls already made.
      parent = ControlHandle(entry.container);
    }
    const ControlClass cls = ClassFor(entry);
    const std::wstring caption(entry.caption.begin(), entry.caption.end());
    DWORD ex_style = entry.kind == ControlKind::Frame ? WS_EX_CONTROLPARENT : 0;
    HWND control = CreateWindowExW(
        ex_style, cls.name, caption.c_str(), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | cls.style,
        Pixels(entry.left), Pixels(entry.top), Pixels(entry.width), Pixels(entry.height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(entry.id)), instance, nullptr);
    // PanelFont::None gives no handle, and the control then keeps its default font.
    if (HFONT font = Font(entry.font)) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    controls_.push_back(control);
    // Made after the form attached: mirrored from its model at once.
    if (form_ != nullptr) {
      bindings_.push_back(std::make_unique<ui::ControlBinding>(control, entry.kind, form_->ControlAt(entry.id)));
    }
  }
}

Win32PanelWindow::~Win32PanelWindow() {
  // Bindings go first, so that none outlives the control whose handle it holds; DestroyWindow
  // takes the child windows along.
  bindings_.clear();
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

HWND Win32PanelWindow::ControlHandle(ControlId id) const {
  // Ids must run without gaps from btnSetup in the order of kPanelLayout: the id two above
  // btnSetup is controls_[2]. The index is not checked, so the control must have been made
  // already.
  return controls_[static_cast<size_t>(id) - static_cast<size_t>(ControlId::btnSetup)];
}

HFONT Win32PanelWindow::Font(PanelFont font) const {
  switch (font) {
    case PanelFont::Bold975: return bold975_.get();
    case PanelFont::Bold825: return bold825_.get();
    case PanelFont::Regular825: return regular825_.get();
    case PanelFont::None: break;
  }
  return nullptr;
}

// To be called once, as a second call would bind the same controls again. Only the form's address
// is kept, so the form must outlive the messages that reach it.
void Win32PanelWindow::Attach(frmMain& form) {
  form_ = &form;
  for (size_t i = 0; i < controls_.size(); ++i) {
    bindings_.push_back(std::make_unique<ui::ControlBinding>(
        controls_[i], kPanelLayout[i].kind, form.ControlAt(kPanelLayout[i].id)));
  }
}

void Win32PanelWindow::AddSystemMenuItems() {
  // FALSE asks for this window's own copy of the system menu, so the added items appear in no
  // other window.
  HMENU menu = GetSystemMenu(hwnd_, FALSE);
  if (menu == nullptr) return;
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kCoverScreenCommand, Widen(kCoverScreenItem, CP_ACP).c_str());
  AppendMenuW(menu, MF_STRING, kClickThroughCommand, Widen(kClickThroughItem, CP_ACP).c_str());
}

void Win32PanelWindow::Show() {
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
  SetFocus();
  // Posted rather than called, so that Show returns with the first controls painted before the
  // others are made.
  PostMessageW(hwnd_, kCreateSettingsArea, 0, 0);
}

// Gives nullptr for a handle that belongs to no bound control, including the null handle of a menu
// command.
ui::ControlBinding* Win32PanelWindow::BindingFor(HWND control) const {
  for (const auto& binding : bindings_) {
    if (binding->Handle() == control) return binding.get();
  }
  return nullptr;
}

LRESULT CALLBACK Win32PanelWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  // The window's object arrives with this message. Messages sent even earlier find no pointer and
  // get the default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<Win32PanelWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The pointer read above still serves this last message; anything later finds none.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (self == nullptr || self->form_ == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT Win32PanelWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kCreateSettingsArea:
      AddSystemMenuItems();
      CreateControls(kPanelLayout.size());
      return 0;
    case WM_SYSCOMMAND:
      // The system keeps the low four bits of the command for itself.
      switch (wparam & 0xFFF0) {
        case kCoverScreenCommand:
          form_->CoverScreen_Click();
          return 0;
        case kClickThroughCommand:
          form_->ClickThrough_Click();
          return 0;
        default:
          break;
      }
      break;
    case WM_INITMENUPOPUP:
      if (HIWORD(lparam) != FALSE) {  // the system menu
        const auto menu = reinterpret_cast<HMENU>(wparam);
        // The check marks are read from the form each time the menu opens, so a change of state
        // made elsewhere needs no update here.
        CheckMenuItem(menu, kCoverScreenCommand, MF_BYCOMMAND | (form_->CoverOn() ? MF_CHECKED : MF_UNCHECKED));
        CheckMenuItem(menu, kClickThroughCommand,
                      MF_BYCOMMAND | (form_->ClickThroughOn() ? MF_CHECKED : MF_UNCHECKED));
      }
      break;
    case WM_COMMAND:
      // Escape on the panel presses its cancel button, Exit, whose click
      // does nothing but this.
      if (LOWORD(wparam) == IDCANCEL) {
        form_->ExitProgram(WayOut::EscapeKey);
        return 0;
      }
      // BN_CLICKED is 0, which is also the high word of a menu command; that one finds no binding
      // and goes on to the default handling.
      if (HIWORD(wparam) == BN_CLICKED) {
        if (ui::ControlBinding* binding = BindingFor(reinterpret_cast<HWND>(lparam))) {
          binding->OnClicked();
          return 0;
        }
      }
      break;
    case WM_HSCROLL:
      // TB_ENDTRACK only tells that the key or mouse was let go; the position was already reported
      // by the notification before it.
      if (LOWORD(wparam) != TB_ENDTRACK) {
        if (ui::ControlBinding* binding = BindingFor(reinterpret_cast<HWND>(lparam))) {
          binding->OnScroll();
        }
      }
      return 0;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lparam) == ControlHandle(ControlId::lblStatus)) {
        HDC dc = reinterpret_cast<HDC>(wparam);
        // The background colour fills behind the letters and the returned brush the rest of the
        // label, so both must match. The brush belongs to the system and is not deleted.
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_CLOSE:
      // Returning without DefWindowProcW keeps the system from destroying the window by itself;
      // the form runs the exit.
      form_->ExitProgram(WayOut::CloseBox);
      return 0;
    case WM_QUERYENDSESSION:
      // Agrees to the end of the session but saves nothing yet, since another program may still
      // refuse it.
      return TRUE;
    case WM_ENDSESSION:
      // The session ends: save and clean up as at exit, before the system
      // ends the process.
      if (wparam != FALSE) form_->ExitProgram(WayOut::SessionEnd);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

std::string Win32PanelWindow::Caption() const {
  char text[256] = {};
  // A caption longer than 255 bytes is cut, as the last place is kept for the terminator.
  GetWindowTextA(hwnd_, text, static_cast<int>(std::size(text)));
  return text;
}

void Win32PanelWindow::SetCaption(std::string_view caption) {
  // A string_view need not end in a null, so the text is copied into a string that does.
  SetWindowTextA(hwnd_, std::string(caption).c_str());
}

void Win32PanelWindow::SetFocus() {
  // The panel's first control in the tab order takes the keys, as in a dialog.
  HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
  ::SetFocus(first != nullptr ? first : hwnd_);
}

void Win32PanelWindow::RestoreWindowState() {
  // SW_RESTORE would activate it.
  if (IsIconic(hwnd_) || IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_SHOWNOACTIVATE);
}

void Win32PanelWindow::BringToFront() {
  // Kept just above a cover of its own screen, it is in the topmost band
  // already, where the top would take it above other programs' alarms.
  if ((GetWindowLongW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0) return;
  // The two flags for move and size make the call ignore the four zeros, so only the stacking
  // order changes.
  SetWindowPos(hwnd_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER);
}
