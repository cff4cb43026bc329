#pragma once
// Control models: the state and event semantics the panel relies on, owned
// here and mirrored onto real controls by a binding.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ui {

// The kinds of control, each with its own model below.
enum class ControlKind : uint8_t { Button, Label, Frame, CheckBox, Slider };

// Told whenever a control's state changes, so the real control can follow.
class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual void Refresh() = 0;
};

class Frame;

class Control {
 public:
  explicit Control(const Frame* container = nullptr) : container_(container) {}
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  [[nodiscard]] bool Visible() const { return visible_; }
  [[nodiscard]] bool Enabled() const { return enabled_; }
  // Visible, and inside containers that are all visible: a hidden frame hides
  // what it holds.
  [[nodiscard]] bool Shown() const;
  void SetVisible(bool visible);
  void SetEnabled(bool enabled);

  void Bind(ControlView* view) { view_ = view; }  // not owned

 protected:
  void Changed() const;

 private:
  const Frame* container_;
  ControlView* view_ = nullptr;
  bool visible_ = true;
  bool enabled_ = true;
};

class Frame : public Control {
 public:
  using Control::Control;
};

// Its text is UTF-8.
class Label : public Control {
 public:
  using Control::Control;
  [[nodiscard]] const std::string& Text() const { return text_; }
  void SetText(std::string_view text);

 private:
  std::string text_;
};

class Button : public Control {
 public:
  using Control::Control;
  // Runs Click, as a press by the user does.
  void PerformClick() const;

  std::function<void()> Click;
};

// Click runs whenever the state changes, from the user or from code, nested
// and to completion, and sees the new state; setting the state it already has
// runs nothing.
class CheckBox : public Control {
 public:
  using Control::Control;
  [[nodiscard]] int Value() const { return value_; }
  void SetValue(int value);
  // A click by the user toggles the state.
  void UserToggle() { SetValue(value_ == 0 ? 1 : 0); }

  std::function<void()> Click;

 private:
  int value_ = 0;
};

// Scroll runs only for moves by the user; a position set from code runs
// nothing. Positions are kept within the range, as a trackbar keeps them.
class Slider : public Control {
 public:
  Slider(const Frame* container, int minimum, int maximum, int small_step, int large_step)
      : Control(container), minimum_(minimum), maximum_(maximum), small_step_(small_step),
        large_step_(large_step), position_(minimum) {}

  [[nodiscard]] int Position() const { return position_; }
  [[nodiscard]] int Minimum() const { return minimum_; }
  [[nodiscard]] int Maximum() const { return maximum_; }
  [[nodiscard]] int SmallStep() const { return small_step_; }
  [[nodiscard]] int LargeStep() const { return large_step_; }
  void SetPosition(int position);
  // The user moved the slider to position: it is taken, then Scroll runs.
  void UserMove(int position);

  std::function<void()> Scroll;

 private:
  int minimum_, maximum_, small_step_, large_step_;
  int position_;
};

}  // namespace ui
