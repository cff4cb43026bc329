/*
 * Works on another process's windows from outside, using handles and window messages. Callers
 * first get a handle from the polling wait functions, which run an enumeration with a callback
 * that stops at the first match, then pass it to the functions that read or act. Reads send a
 * message and wait for the reply, while key presses, clicks and answers are posted and return
 * before the target has handled them. No state is kept between calls.
 */
#include "panel_driver.h"

#include <commctrl.h>

namespace driver {

namespace {

struct Search {
  DWORD process_id;  // 0: any process
  const wchar_t* class_name;
  HWND found;
};

BOOL CALLBACK MatchTopLevel(HWND hwnd, LPARAM lparam) {
  auto* search = reinterpret_cast<Search*>(lparam);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (search->process_id != 0 && pid != search->process_id) return TRUE;
  if (!IsWindowVisible(hwnd)) return TRUE;
  // Holds 63 characters and the terminator; a longer class name arrives cut off and can't equal
  // the full name.
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  if (lstrcmpW(name, search->class_name) != 0) return TRUE;
  search->found = hwnd;
  return FALSE;
}

struct FindChild {
  int id;
  HWND found;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM lparam) {
  auto* find = reinterpret_cast<FindChild*>(lparam);
  if (GetDlgCtrlID(child) != find->id) return TRUE;
  find->found = child;
  return FALSE;
}

HWND Wait(DWORD process_id, const wchar_t* class_name, DWORD timeout_ms) {
  // The deadline is tested only after a search, so a timeout of 0 still looks once.
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    Search search{process_id, class_name, nullptr};
    EnumWindows(MatchTopLevel, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr || GetTickCount64() >= deadline) return search.found;
    Sleep(50);
  }
}

}  // namespace

HWND WaitForWindow(DWORD process_id, const wchar_t* class_name, DWORD timeout_ms) {
  return Wait(process_id, class_name, timeout_ms);
}

HWND WaitForAnyWindow(const wchar_t* class_name, DWORD timeout_ms) {
  return Wait(0, class_name, timeout_ms);
}

HWND FindControl(HWND window, int control_id) {
  FindChild find{control_id, nullptr};
  // EnumChildWindows also visits children of children, which GetDlgItem would not. If an id occurs
  // twice, the first one enumerated wins.
  EnumChildWindows(window, MatchChild, reinterpret_cast<LPARAM>(&find));
  return find.found;
}

HWND WaitForControl(HWND window, int control_id, DWORD timeout_ms) {
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  for (;;) {
    HWND control = FindControl(window, control_id);
    if (control != nullptr || GetTickCount64() >= deadline) return control;
    Sleep(10);
  }
}

std::wstring WideText(HWND window) {
  wchar_t text[512] = {};
  // The size counts the terminator, so at most 511 characters come back. The zeroed buffer makes a
  // failed or timed-out call return an empty string.
  SendMessageTimeoutW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000,
                      nullptr);
  return text;
}

std::string Text(HWND window) {
  char text[512] = {};
  // WM_GETTEXT is copied across processes; GetWindowText would not ask the
  // other process's controls. Not SMTO_ABORTIFHUNG: Wine takes a thread that
  // has not asked for a message for 5 s as hung, as a program still starting
  // on a slow machine can be, and the text would come back empty.
  SendMessageTimeoutA(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text),
                      SMTO_NORMAL, 5000, nullptr);
  return text;
}

std::string MessageBoxText(HWND box) {
  return Text(GetDlgItem(box, 0xFFFF));
}

int CheckState(HWND check_box) {
  return static_cast<int>(SendMessageW(check_box, BM_GETCHECK, 0, 0));
}

int SliderPosition(HWND slider) {
  return static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
}

int LayeredAlpha(HWND window) {
  if ((GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED) == 0) return -1;
  BYTE alpha = 0;
  DWORD flags = 0;
  // A window can be layered with only a colour key; without LWA_ALPHA the alpha value means
  // nothing, hence -1.
  if (!GetLayeredWindowAttributes(window, nullptr, &alpha, &flags) || (flags & LWA_ALPHA) == 0) return -1;
  return alpha;
}

HWND Focused(HWND window) {
  GUITHREADINFO info{};
  // GetGUIThreadInfo fails unless cbSize is set first.
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void Key(HWND window, UINT virtual_key) {
  PostMessageW(window, WM_KEYDOWN, virtual_key, 1);
  // Repeat count 1, with the top two bits marking a key that was down and is now released.
  PostMessageW(window, WM_KEYUP, virtual_key, 0xC0000001);
}

void Press(HWND button) {
  // Posted because a sent click would block here while its handler runs, for instance for as long
  // as a modal dialog stays open.
  PostMessageW(button, BM_CLICK, 0, 0);
}

void Answer(HWND box, int button_id) {
  PostMessageW(box, WM_COMMAND, MAKEWPARAM(button_id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(box, button_id)));
}

bool ChooseFromSystemMenu(HWND window, wchar_t access_key, DWORD timeout_ms) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, L' ');
  HWND menu = WaitForWindow(process_id, L"#32768", timeout_ms);
  if (menu == nullptr) return false;
  PostMessageW(menu, WM_CHAR, access_key, 1);
  // The second wait gets its own full timeout: with 2000 ms the whole call can take about 4
  // seconds.
  const ULONGLONG deadline = GetTickCount64() + timeout_ms;
  // IsWindowVisible is also false for a destroyed handle, so a hidden or a destroyed menu ends the
  // loop.
  while (IsWindowVisible(menu)) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
  return true;
}

}  // namespace driver
