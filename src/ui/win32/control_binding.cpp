/*
 * Mirrors a control model onto a Win32 window and carries the user's input back. Refresh copies
 * the model's state to the window; OnClicked and OnScroll hand input to the model, whose changes
 * return through Refresh. The kind picks each static_cast, so it must match the model's real type.
 */
#include "ui/win32/control_binding.h"

#include <commctrl.h>

#include <string>

namespace ui {

ControlBinding::ControlBinding(HWND hwnd, ControlKind kind, Control& model)
    : hwnd_(hwnd), kind_(kind), model_(model) {
  if (kind_ == ControlKind::Slider) {
    auto& slider = static_cast<Slider&>(model_);
    // The range goes first: a trackbar keeps its position within it, and Refresh sends the
    // position last.
    SendMessageW(hwnd_, TBM_SETRANGEMIN, FALSE, slider.Minimum());
    SendMessageW(hwnd_, TBM_SETRANGEMAX, FALSE, slider.Maximum());
    SendMessageW(hwnd_, TBM_SETLINESIZE, 0, slider.SmallStep());
    SendMessageW(hwnd_, TBM_SETPAGESIZE, 0, slider.LargeStep());
  }
  model_.Bind(this);
  Refresh();
}

void ControlBinding::Refresh() {
  switch (kind_) {
    case ControlKind::Label: {
      // UTF-8: the panel's line names windows, screens and files in any script.
      const std::string& utf8 = static_cast<Label&>(model_).Text();
      // The byte count is room enough: a 3-byte character becomes one UTF-16 unit, a 4-byte one
      // two. Empty text converts to 0 units.
      std::wstring text(utf8.size(), L'\0');
      text.resize(static_cast<size_t>(
          MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                              static_cast<int>(text.size()))));
      std::wstring current(static_cast<size_t>(GetWindowTextLengthW(hwnd_)) + 1, L'\0');
      current.resize(static_cast<size_t>(GetWindowTextW(hwnd_, current.data(), static_cast<int>(current.size()))));
      // Refresh also runs for visibility and enabling, so equal text is not set again.
      if (text != current) SetWindowTextW(hwnd_, text.c_str());
      break;
    }
    case ControlKind::CheckBox:
      SendMessageW(hwnd_, BM_SETCHECK,
                   static_cast<CheckBox&>(model_).Value() != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case ControlKind::Slider:
      SendMessageW(hwnd_, TBM_SETPOS, TRUE, static_cast<Slider&>(model_).Position());
      break;
    case ControlKind::Button:
    case ControlKind::Frame:
      break;
  }
  // The style bit is the window's own, like Visible(); IsWindowVisible would also count hidden
  // parents.
  const bool visible = (GetWindowLongW(hwnd_, GWL_STYLE) & WS_VISIBLE) != 0;
  if (visible != model_.Visible()) ShowWindow(hwnd_, model_.Visible() ? SW_SHOWNA : SW_HIDE);
  if ((IsWindowEnabled(hwnd_) != FALSE) != model_.Enabled()) EnableWindow(hwnd_, model_.Enabled());
}

void ControlBinding::OnClicked() {
  // A disabled or hidden control takes no input, whatever another process sends.
  if (!model_.Enabled() || !model_.Shown()) return;
  switch (kind_) {
    case ControlKind::Button:
      static_cast<Button&>(model_).PerformClick();
      break;
    case ControlKind::CheckBox:
      static_cast<CheckBox&>(model_).UserToggle();
      break;
    default:
      break;
  }
}

void ControlBinding::OnScroll() {
  if (kind_ != ControlKind::Slider || !model_.Enabled() || !model_.Shown()) return;
  // The model's Refresh sends this position back with TBM_SETPOS, which raises no scroll message,
  // so nothing loops.
  const auto position = static_cast<int>(SendMessageW(hwnd_, TBM_GETPOS, 0, 0));
  static_cast<Slider&>(model_).UserMove(position);
}

}  // namespace ui
