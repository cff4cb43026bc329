#pragma once
// Drives a running Lumaveil from another process, as a user or an
// accessibility tool would: finds its windows, reads their texts and states,
// presses their buttons.

#include <windows.h>

#include <string>

namespace driver {

// Waits up to timeout_ms for a visible top-level window of the process with
// this class ("#32770" for a message box); nullptr when none came.
HWND WaitForWindow(DWORD process_id, const wchar_t* class_name, DWORD timeout_ms);
// The first visible top-level window of this class in any process.
HWND WaitForAnyWindow(const wchar_t* class_name, DWORD timeout_ms);

// A control anywhere below the window (controls may sit inside frames).
HWND FindControl(HWND window, int control_id);
// The same, waiting up to timeout_ms for it to be made: the panel makes its
// settings area just after it shows.
HWND WaitForControl(HWND window, int control_id, DWORD timeout_ms);

std::string Text(HWND window);
// The same in UTF-16: a text in any script.
std::wstring WideText(HWND window);
// A message box's message text.
std::string MessageBoxText(HWND box);
int CheckState(HWND check_box);
int SliderPosition(HWND slider);
// A layered window's alpha 0-255; -1 when it is not layered with an alpha.
int LayeredAlpha(HWND window);

// The window that has the keyboard focus in the thread that owns this window.
HWND Focused(HWND window);

// Presses a button the way a click does, without waiting for the result.
void Press(HWND button);
// A key pressed and released on the window, as the keyboard sends it there.
void Key(HWND window, UINT virtual_key);
// Answers a message box with IDOK, IDYES or IDNO.
void Answer(HWND box, int button_id);
// Opens the window's system menu as Alt+Space does and types an item's
// access key into it; false when no menu came or it stayed open.
bool ChooseFromSystemMenu(HWND window, wchar_t access_key, DWORD timeout_ms);

}  // namespace driver
