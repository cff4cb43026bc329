// The start-up benchmark's floor: what any program must do to show what
// Lumaveil shows at start-up, and nothing else. It binds the host library's
// five functions, reads the 22 keys of the settings file beside it, makes
// and shows a layered topmost tool window, then a tool-window panel with the
// four controls that Lumaveil's run mode shows, under Lumaveil's manifest.
// Closes on WM_CLOSE to its panel.

#include <windows.h>

#include <string>

namespace {

constexpr const wchar_t* kKeys[] = {
    L"AudioActive", L"VideoActive", L"UpdateFrequency", L"VolumeInhibit", L"OpacityInhibit", L"AutoFade",
    L"ProgressiveFeedback", L"InvertSound", L"DisplayStatistics", L"OneSD", L"Top", L"Left", L"Height",
    L"Width", L"CPTop", L"CPLeft", L"CPHeight", L"CPWidth", L"VolumeMaximum", L"OpacityMinimum",
    L"InitialiseLumaveilToMinimumOpacity", L"PELOXActive"};

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND MakeWindow(HINSTANCE instance, const wchar_t* name, WNDPROC proc, HBRUSH background, DWORD ex_style,
                DWORD style, int left, int top, int width, int height) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  RegisterClassW(&wc);
  return CreateWindowExW(ex_style, name, L"Quorvane Lumaveil", style, left, top, width, height, nullptr, nullptr,
                         instance, nullptr);
}

void MakeControl(HWND panel, const wchar_t* cls, const wchar_t* text, DWORD style, int left, int top, int width,
                 int height) {
  CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, left, top, width, height, panel, nullptr, nullptr,
                  nullptr);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  HMODULE host = LoadLibraryW(L"quorvane.dll");
  for (const char* name : {"ReportVersion", "qvAPIGetSystemStatus", "qvAPIGetFeedbackStatus",
                           "qvAPIGetAmplitudeValues", "qvAPISetLumaveilStatus"}) {
    (void)GetProcAddress(host, name);
  }

  wchar_t exe[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, exe, MAX_PATH);
  std::wstring settings(exe, length);
  settings = settings.substr(0, settings.find_last_of(L'\\') + 1) + L"lumaveil.ini";
  for (const wchar_t* key : kKeys) {
    wchar_t value[255];
    GetPrivateProfileStringW(L"General", key, L"0", value, 255, settings.c_str());
  }

  HWND overlay = MakeWindow(instance, L"FloorOverlay", DefWindowProcW, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)),
                            WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_TOPMOST, WS_CAPTION | WS_THICKFRAME,
                            CW_USEDEFAULT, CW_USEDEFAULT, 664, 515);
  SetLayeredWindowAttributes(overlay, 0, 200, LWA_ALPHA);
  ShowWindow(overlay, SW_SHOW);

  HWND panel = MakeWindow(instance, L"FloorPanel", PanelProc, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1),
                          WS_EX_TOOLWINDOW, WS_CAPTION | WS_SYSMENU, 0, 0, 368, 107);
  MakeControl(panel, L"BUTTON", L"Setup", BS_PUSHBUTTON | WS_TABSTOP, 8, 8, 161, 33);
  MakeControl(panel, L"BUTTON", L"Exit", BS_PUSHBUTTON | WS_TABSTOP, 192, 8, 161, 33);
  MakeControl(panel, L"STATIC", L"", SS_CENTER, 8, 48, 345, 17);
  MakeControl(panel, L"STATIC", L"", SS_ETCHEDFRAME, 8, 80, 345, 89);
  ShowWindow(panel, SW_SHOW);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
