#pragma once
// Mirrors a control model onto its real control.

#include <windows.h>

#include "ui/controls.h"

namespace ui {

class ControlBinding final : public ControlView {
 public:
  ControlBinding(HWND hwnd, ControlKind kind, Control& model);
  ControlBinding(const ControlBinding&) = delete;
  ControlBinding& operator=(const ControlBinding&) = delete;
  ~ControlBinding() override { model_.Bind(nullptr); }

  void Refresh() override;
  [[nodiscard]] HWND Handle() const { return hwnd_; }
  [[nodiscard]] Control& Model() const { return model_; }
  [[nodiscard]] ControlKind Kind() const { return kind_; }

  // Input from the user, handed to the model.
  void OnClicked();
  void OnScroll();

 private:
  HWND hwnd_;  // owned by its parent window
  ControlKind kind_;
  Control& model_;
};

}  // namespace ui
