/*
 * Swaps a window's procedure for one that makes the process fail on request. InstallFaultTrigger
 * fills the shared variables and puts PanelProc in front of the earlier procedure. PanelProc hands
 * the registered message to Raise, with the fault kind in wparam, and passes other messages on.
 * Raise faults on the window's own thread, except for two kinds that start another.
 */
#include "fault_trigger.h"

#include <tlhelp32.h>

#include <cstdlib>
#include <exception>

namespace {

WNDPROC panel_proc = nullptr;
UINT raise_message = 0;
HMODULE ucrt = nullptr;

struct Base;
void CallPure(Base* object);

// The base's destructor calls the pure function once the derived part is
// gone, through a call the compiler cannot see into.
struct Base {
  virtual ~Base() { CallPure(this); }
  virtual void Pure() = 0;
};
struct Derived final : Base {
  void Pure() override {}
};

[[gnu::noinline]] void CallPure(Base* object) { object->Pure(); }

volatile bool deeper = true;  // always: only the compiler must not know

int Recurse(int depth) {
  // Each call takes over 4096 bytes, so 1 MB of stack lasts fewer than 256 calls. Reading the
  // frame after the call returns keeps the recursion from becoming a loop.
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return deeper ? Recurse(depth + 1) + frame[0] : 0;
}

// Out of line, so that a note's address of it names it (scripts/symbolize.sh).
[[gnu::noinline]] void WriteToNowhere() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

DWORD WINAPI FaultingThread(void*) {
  WriteToNowhere();
  return 0;
}

// The snapshot lists threads of the whole system, hence the owner check. This thread skips itself
// in the loop and stops last, or the rest would run on.
DWORD WINAPI FreezingThread(void*) {
  const DWORD self = GetCurrentThreadId();
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == self) continue;
    if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
      SuspendThread(thread);
      CloseHandle(thread);
    }
  }
  CloseHandle(snapshot);
  SuspendThread(GetCurrentThread());
  return 0;
}

void Raise(FaultKind kind, LPARAM lparam) {
  switch (kind) {
    case FaultKind::AccessViolation:
      WriteToNowhere();
      break;
    case FaultKind::StackOverflow:
      (void)Recurse(0);
      break;
    case FaultKind::IllegalInstruction:
      __builtin_trap();
    case FaultKind::AccessViolationOnAnotherThread:
      if (HANDLE thread = CreateThread(nullptr, 0, FaultingThread, nullptr, 0, nullptr)) CloseHandle(thread);
      break;
    case FaultKind::Terminate:
      std::terminate();
    case FaultKind::PureVirtualCall: {
      // The fault comes as this scope ends, in the base's destructor.
      Derived derived;
      break;
    }
    case FaultKind::InvalidParameter: {
      using CopyFn = int(__cdecl*)(char*, size_t, const char*);
      const auto copy = reinterpret_cast<CopyFn>(reinterpret_cast<void (*)()>(GetProcAddress(ucrt, "strcpy_s")));
      char small[2];
      // The text needs 9 bytes with its terminator and the buffer has 2.
      if (copy != nullptr) (void)copy(small, sizeof small, "too long");
      break;
    }
    case FaultKind::Abort:
      std::abort();
    case FaultKind::HangUiThread:
      Sleep(static_cast<DWORD>(lparam));
      break;
    case FaultKind::FreezeProcess:
      if (HANDLE thread = CreateThread(nullptr, 0, FreezingThread, nullptr, 0, nullptr)) CloseHandle(thread);
      break;
  }
}

LRESULT CALLBACK PanelProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A failed registration leaves 0, which is WM_NULL; without the second test, a harmless probe
  // would raise a fault.
  if (message == raise_message && raise_message != 0) {
    Raise(static_cast<FaultKind>(wparam), lparam);
    return 0;
  }
  return CallWindowProcW(panel_proc, window, message, wparam, lparam);
}

}  // namespace

void InstallFaultTrigger(HWND panel) {
  ucrt = LoadLibraryW(L"ucrtbase.dll");
  raise_message = RegisterWindowMessageW(kRaiseFaultMessage);
  panel_proc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(panel, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PanelProc)));
}
