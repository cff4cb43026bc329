// Another program's window that insists on the top, as a borderless game or
// player does every frame: a topmost popup over Lumaveil's overlay (or over
// the rectangle given) that makes itself topmost again every EVERY_MS, for
// SECONDS. Meanwhile a second thread looks at the window order every 5 ms
// and counts how often the overlay lay above it, which is what the trainee
// sees. Prints "shown" once the window is up (the CPU measurement starts
// there), then its figures when it closes. Asserts nothing.
//
//   insisting_window EVERY_MS SECONDS [LEFT TOP RIGHT BOTTOM]

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "performance_clock.h"

namespace {

constexpr DWORD kSampleMs = 5;
std::atomic<long> reasserts{0};

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_TIMER:
      SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      ++reasserts;
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

// The overlay, once it shows; none after 30 s.
HWND WaitForOverlay() {
  for (int i = 0; i < 300; ++i) {
    HWND overlay = FindWindowW(L"LumaveilOverlay", nullptr);
    if (overlay != nullptr && IsWindowVisible(overlay)) return overlay;
    Sleep(100);
  }
  return nullptr;
}

bool Above(HWND upper, HWND lower) {
  for (HWND w = GetWindow(lower, GW_HWNDPREV); w != nullptr; w = GetWindow(w, GW_HWNDPREV)) {
    if (w == upper) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 7) {
    std::fprintf(stderr, "usage: insisting_window EVERY_MS SECONDS [LEFT TOP RIGHT BOTTOM]\n");
    return 2;
  }
  const UINT every_ms = static_cast<UINT>(std::atoi(argv[1]));
  const double seconds = std::atof(argv[2]);
  HWND overlay = WaitForOverlay();
  if (overlay == nullptr) {
    std::fprintf(stderr, "no Lumaveil overlay showed\n");
    return 1;
  }
  RECT place{};
  if (argc == 7) {
    place = {std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6])};
  } else {
    GetWindowRect(overlay, &place);
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = L"InsistingWindow";
  RegisterClassW(&wc);
  // Neither a tool window nor WS_EX_NOACTIVATE: a game, not a mini-player.
  HWND window = CreateWindowExW(WS_EX_TOPMOST, wc.lpszClassName, L"Insisting window", WS_POPUP, place.left,
                                place.top, place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                                wc.hInstance, nullptr);
  ShowWindow(window, SW_SHOWNA);
  SetTimer(window, 1, every_ms, nullptr);
  std::printf("shown\n");
  std::fflush(stdout);

  std::atomic<bool> done{false};
  long samples = 0, overlay_above = 0;
  std::thread sampler([&] {
    while (!done) {
      ++samples;
      if (Above(overlay, window)) ++overlay_above;
      Sleep(kSampleMs);
    }
  });
  const double start = Seconds();
  MSG msg;
  while (Seconds() - start < seconds) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  const double elapsed = Seconds() - start;
  done = true;
  sampler.join();
  DestroyWindow(window);
  std::printf("made itself topmost %ld times in %.1f s, every %.1f ms on average; the overlay above it in %ld of %ld "
              "samples: %.1f%%\n",
              reasserts.load(), elapsed, reasserts > 0 ? 1000.0 * elapsed / reasserts : 0.0, overlay_above, samples,
              samples > 0 ? 100.0 * overlay_above / samples : 0.0);
  return 0;
}
