#pragma once
// frmMain's real window: a fixed tool window holding the controls of the
// layout table, each mirrored from its model.

#include <windows.h>

#include <memory>
#include <vector>

#include "app/frm_main.h"
#include "app/panel_ports.h"
#include "ui/win32/control_binding.h"
#include "win32/twip_placement.h"

inline constexpr wchar_t kPanelClassName[] = L"LumaveilPanel";

class Win32PanelWindow final : public TwipPlacement<PanelWindow> {
 public:
  // Creates the window, hidden, at its design place, with the controls of
  // the run-mode strip; Show adds the settings area just after.
  explicit Win32PanelWindow(HINSTANCE instance);
  Win32PanelWindow(const Win32PanelWindow&) = delete;
  Win32PanelWindow& operator=(const Win32PanelWindow&) = delete;
  ~Win32PanelWindow() override;

  // Binds the form's control models to the controls and routes input to them.
  void Attach(frmMain& form);
  // Shows the panel, then (once the message loop runs) makes the settings
  // area's controls, which run mode keeps below the window's edge: the panel
  // shows that much sooner.
  void Show();
  [[nodiscard]] HWND Handle() const { return hwnd_; }

  [[nodiscard]] std::string Caption() const override;
  void SetCaption(std::string_view caption) override;
  void SetFocus() override;
  void RestoreWindowState() override;
  void BringToFront() override;

 private:
  struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
  };
  using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);
  [[nodiscard]] ui::ControlBinding* BindingFor(HWND control) const;
  [[nodiscard]] HFONT Font(PanelFont font) const;
  // The system menu's own items, below the standard ones (right click on the
  // title bar, or Alt+Space).
  void AddSystemMenuItems();
  // Creates and binds the layout's controls up to count, in layout order.
  void CreateControls(size_t count);
  // Controls are created in layout order, so an id indexes the list.
  [[nodiscard]] HWND ControlHandle(ControlId id) const;

  FontHandle bold975_, bold825_, regular825_;
  std::vector<HWND> controls_;  // in layout order; children of the panel or a frame
  std::vector<std::unique_ptr<ui::ControlBinding>> bindings_;
  frmMain* form_ = nullptr;  // not owned
};
