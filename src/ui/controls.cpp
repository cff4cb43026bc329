/*
 * Keeps control state apart from the windows that show it: a setter returns early on an unchanged
 * value, else stores it and refreshes the bound view before any handler runs.
 */
#include "ui/controls.h"

#include <algorithm>

namespace ui {

bool Control::Shown() const {
  return visible_ && (container_ == nullptr || container_->Shown());
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Changed();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Changed();
}

void Control::Changed() const {
  if (view_ != nullptr) view_->Refresh();
}

void Label::SetText(std::string_view text) {
  if (text_ == text) return;
  text_ = text;
  Changed();
}

void Button::PerformClick() const {
  if (Click) Click();
}

void CheckBox::SetValue(int value) {
  if (value_ == value) return;
  value_ = value;
  Changed();
  if (Click) Click();
}

void Slider::SetPosition(int position) {
  position = std::clamp(position, minimum_, maximum_);
  if (position_ == position) return;
  position_ = position;
  Changed();
}

// Scroll runs even if clamping leaves the position unchanged, as with 120 asked at a maximum of
// 100.
void Slider::UserMove(int position) {
  SetPosition(position);
  if (Scroll) Scroll();
}

}  // namespace ui
