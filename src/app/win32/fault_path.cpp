#include "app/win32/fault_path.h"

#include <objbase.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>

#include "diagnostics/win32/crash_report_files.h"
#include "diagnostics/win32/log_file.h"
#include "diagnostics/win32/log_path.h"
#include "diagnostics/win32/own_build_id.h"
#include "version.h"
#include "win32/system_library.h"

namespace {

// How long the faulting thread waits for each step. The volume's is short,
// as the fault may have come from inside the audio stack; the report's holds
// the note, the dump, the log's line (whose flush has a bound of its own)
// and the older reports' removal.
constexpr DWORD kVolumeWaitMs = 1000;
constexpr DWORD kReportWaitMs = 4000;
// How long a fault waits for another thread still making the step threads.
constexpr DWORD kMakingWaitMs = 1000;

// PROCESS_CALLBACK_FILTER_ENABLED: exceptions in callbacks from the kernel
// are swallowed (64-bit Windows 7 and older, and 32-bit programs there).
constexpr DWORD kCallbackFilterEnabled = 0x1;
constexpr unsigned kWriteAbortMessage = 0x1;  // _WRITE_ABORT_MSG

// The C runtimes that keep fault handlers of their own: the program's, and
// those a host library may bring.
constexpr const wchar_t* kOwnRuntime = L"msvcrt.dll";
constexpr const wchar_t* kRuntimes[] = {kOwnRuntime, L"ucrtbase.dll", L"msvcr120.dll", L"msvcr110.dll",
                                        L"msvcr100.dll"};

std::atomic<FaultPath*> the_path{nullptr};

// Made before any fault: what the fault path writes goes here, not to the
// heap (the faulting thread's stack may be spent, too).
char note_text[4096];
char log_line[8192];
char module_name[1024];
char note_path_text[4096];
CONTEXT stopped_thread_context;

[[noreturn]] void EndNow(UINT code) {
  TerminateProcess(GetCurrentProcess(), code);
  for (;;) Sleep(INFINITE);  // not reached: the process ends with this thread
}

// A fault that is no SEH exception, made one for the fault path: its code,
// where it was raised from, and this thread's state for the dump.
[[noreturn]] void RaiseFault(uint32_t code, void* address) {
  CONTEXT context{};
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = code;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  record.ExceptionAddress = address;
  EXCEPTION_POINTERS exception{&record, &context};
  if (FaultPath* path = the_path.load()) path->Fault(&exception);
  EndNow(code);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* exception) {
  if (FaultPath* path = the_path.load()) path->Fault(exception);
  return EXCEPTION_CONTINUE_SEARCH;
}

void OnTerminate() { RaiseFault(kFaultTerminate, __builtin_return_address(0)); }
void __cdecl OnPureCall() { RaiseFault(kFaultPureVirtualCall, __builtin_return_address(0)); }
void __cdecl OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
  RaiseFault(kFaultInvalidParameter, __builtin_return_address(0));
}
void __cdecl OnAbort(int) { RaiseFault(kFaultAbort, __builtin_return_address(0)); }

template <typename Fn>
Fn Function(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// A C runtime's handlers: invalid parameters, pure virtual calls and abort
// (which, asked not to, shows no message first).
void TakeOverRuntime(HMODULE runtime) {
  using InvalidParameterHandler = void(__cdecl*)(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t);
  using PureCallHandler = void(__cdecl*)();
  using SignalHandler = void(__cdecl*)(int);
  if (runtime == nullptr) return;
  if (auto set = Function<InvalidParameterHandler(__cdecl*)(InvalidParameterHandler)>(
          runtime, "_set_invalid_parameter_handler")) {
    set(OnInvalidParameter);
  }
  if (auto set = Function<PureCallHandler(__cdecl*)(PureCallHandler)>(runtime, "_set_purecall_handler")) {
    set(OnPureCall);
  }
  if (auto set = Function<unsigned(__cdecl*)(unsigned, unsigned)>(runtime, "_set_abort_behavior")) {
    set(0, kWriteAbortMessage);
  }
  if (auto set = Function<SignalHandler(__cdecl*)(int, SignalHandler)>(runtime, "signal")) set(SIGABRT, OnAbort);
}

// Older 64-bit Windows swallow an exception raised in a window procedure
// that a callback from the kernel called; whether that was turned off.
bool StopSwallowingCallbackExceptions() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto get = Function<BOOL(WINAPI*)(DWORD*)>(kernel, "GetProcessUserModeExceptionPolicy");
  const auto set = Function<BOOL(WINAPI*)(DWORD)>(kernel, "SetProcessUserModeExceptionPolicy");
  DWORD flags = 0;
  return get != nullptr && set != nullptr && get(&flags) && set(flags & ~kCallbackFilterEnabled);
}

// Suspends the thread, and waits until it is: it sets no volume and saves
// nothing from now on.
void StopThread(DWORD id) {
  HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, id);
  if (thread == nullptr) return;
  SuspendThread(thread);
  stopped_thread_context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(thread, &stopped_thread_context);
  CloseHandle(thread);
}

// folder\name in dest, within the room reserved for it.
const wchar_t* ReportPath(std::wstring& dest, const std::wstring& folder, std::string_view name) {
  dest.assign(folder);
  dest += L'\\';
  for (char c : name) dest += static_cast<wchar_t>(c);
  return dest.c_str();
}

}  // namespace

// libstdc++'s own would end in std::terminate and name the fault so.
extern "C" void __cxa_pure_virtual() { RaiseFault(kFaultPureVirtualCall, __builtin_return_address(0)); }

FaultPath::FaultPath(const std::wstring& folder, DiagnosticLog* log)
    : folder_(folder), log_(log), ui_thread_(GetCurrentThreadId()) {
  the_path = this;
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::set_terminate(OnTerminate);
  TakeOverRuntime(GetModuleHandleW(kOwnRuntime));
}

FaultPath::~FaultPath() {
  the_path = nullptr;
}

void FaultPath::RestoresVolumeWith(std::function<std::unique_ptr<FollowedEndpoint>()> own,
                                   std::function<FaultVolume(FollowedEndpoint*)> restore) {
  own_volume_ = std::move(own);
  restore_ = std::move(restore);
  restore_given_ = true;
}

void FaultPath::Ready() {
  (void)Prepare();
  BOOL suppress = FALSE;
  const bool timer_callbacks = SetUserObjectInformationW(GetCurrentProcess(), UOI_TIMERPROC_EXCEPTION_SUPPRESSION,
                                                         &suppress, sizeof(suppress)) != FALSE;
  const bool kernel_callbacks = StopSwallowingCallbackExceptions();
  for (const wchar_t* name : kRuntimes) TakeOverRuntime(GetModuleHandleW(name));
  SetUnhandledExceptionFilter(OnUnhandledException);
  if (log_ != nullptr) log_->Fact(FaultPathFact(timer_callbacks, kernel_callbacks));
}

bool FaultPath::Prepare() noexcept {
  int expected = kNotMade;
  if (made_.compare_exchange_strong(expected, kMaking)) {
    temp_folder_ = TempFolder();
    dbghelp_ = SystemLibraryPath(L"dbghelp.dll");
    report_folder_ = ReportFolderPath(folder_);
    report_temp_folder_ = ReportFolderPath(temp_folder_);
    const size_t room = std::max(report_folder_.size(), report_temp_folder_.size()) + kReportNameRoom + 8;
    path_.reserve(room);
    other_path_.reserve(room);
    // The folders as the log writes them, for the fault's line, which is
    // made without the heap.
    folder_for_log_ = LogPath(folder_);
    temp_folder_for_log_ = LogPath(temp_folder_);
    for (HANDLE* event : {&volume_go_, &volume_done_, &report_go_, &report_done_}) {
      *event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    volume_thread_ = CreateThread(nullptr, 0, VolumeThread, this, 0, nullptr);
    report_thread_ = CreateThread(nullptr, 0, ReportThread, this, 0, nullptr);
    made_ = kMade;
    return true;
  }
  for (DWORD waited = 0; made_ != kMade && waited < kMakingWaitMs; ++waited) Sleep(1);
  return made_ == kMade;
}

DWORD WINAPI FaultPath::VolumeThread(void* context) {
  auto& self = *static_cast<FaultPath*>(context);
  // This thread's own apartment and endpoint object: Core Audio's objects
  // are not documented as free-threaded, so the UI thread's stays there.
  (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool given = self.restore_given_;
  if (given) self.own_object_ = self.own_volume_();
  WaitForSingleObject(self.volume_go_, INFINITE);
  self.volume_ = given ? self.restore_(self.own_object_.get()) : FaultVolume{FaultVolume::Way::NoneYet};
  SetEvent(self.volume_done_);
  return 0;
}

DWORD WINAPI FaultPath::ReportThread(void* context) {
  auto& self = *static_cast<FaultPath*>(context);
  // Here and now, not at the fault, when the faulting thread may hold the
  // loader's lock.
  if (!self.dbghelp_.empty()) self.dbghelp_module_ = LoadLibraryW(self.dbghelp_.c_str());
  WaitForSingleObject(self.report_go_, INFINITE);
  self.WriteReport();
  SetEvent(self.report_done_);
  return 0;
}

bool FaultPath::RunStep(HANDLE thread, HANDLE go, HANDLE done, DWORD wait_ms) noexcept {
  // A thread already ended (a fault while the process ends) is woken no more.
  if (WaitForSingleObject(thread, 0) != WAIT_TIMEOUT) return false;
  SetEvent(go);
  return WaitForSingleObject(done, wait_ms) == WAIT_OBJECT_0;
}

void FaultPath::Fault(EXCEPTION_POINTERS* exception) noexcept {
  const DWORD self = GetCurrentThreadId();
  const DWORD code = exception->ExceptionRecord->ExceptionCode;
  DWORD first = 0;
  if (!faulting_thread_.compare_exchange_strong(first, self)) {
    // The first fault's thread ends the process. Should this be that very
    // thread, its handling faulted in turn.
    if (first == self) EndNow(code);
    for (;;) Sleep(INFINITE);
  }
  exception_ = exception;
  // Stopped first, so that no tick lowers the volume again once it is back.
  if (self != ui_thread_) StopThread(ui_thread_);
  if (Win32Guardian* guardian = guardian_.load(); guardian != nullptr && guardian->HandOverFault(exception, self)) {
    EndNow(code);
  }
  const bool steps = Prepare();
  if (steps) {
    volume_seen_ = RunStep(volume_thread_, volume_go_, volume_done_, kVolumeWaitMs) ? volume_ : FaultVolume{};
    (void)RunStep(report_thread_, report_go_, report_done_, kReportWaitMs);
  }
  EndNow(code);
}

void FaultPath::WriteReport() noexcept {
  const EXCEPTION_RECORD& record = *exception_->ExceptionRecord;
  FaultFacts f;
  SYSTEMTIME now;
  GetLocalTime(&now);
  f.time = {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  f.bits = sizeof(void*) * 8;
  const BuildIdText build_id = OwnBuildId();
  f.build_id = build_id.data();
  f.code = record.ExceptionCode;
  f.address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  if ((f.code == EXCEPTION_ACCESS_VIOLATION || f.code == EXCEPTION_IN_PAGE_ERROR) && record.NumberParameters >= 2) {
    f.access = {{record.ExceptionInformation[0], record.ExceptionInformation[1]}};
  }
  const ModuleSpan module = FindFaultModule(f.address, module_name);
  PlaceFault(f, std::span<const ModuleSpan>(&module, module.size > 0 ? 1 : 0));
  f.thread_id = faulting_thread_;
  f.ui_thread = f.thread_id == ui_thread_;
  f.volume = volume_seen_;

  // Beside the settings; in %TEMP% when that folder takes no file.
  struct Files final : ReportFiles {
    FaultPath& path;
    FaultFacts& facts;
    const std::wstring* folders[2];
    ReportNote note;

    Files(FaultPath& p, FaultFacts& f) : path(p), facts(f), folders{&p.report_folder_, &p.report_temp_folder_} {}
    bool MakeNote(size_t folder, std::string_view name) override {
      return note.Make(ReportPath(path.path_, *folders[folder], name));
    }
    DumpOutcome WriteDump(size_t folder, std::string_view name) override {
      return WriteMiniDump(path.dbghelp_module_, ReportKind::Crash, GetCurrentProcess(),
                           ReportPath(path.path_, *folders[folder], name), path.faulting_thread_, path.exception_,
                           false);
    }
    bool FinishNote(DumpOutcome dump) override {
      facts.dump = dump;
      const bool whole = note.Write(FormatCrashNote(facts, LUMAVEIL_VERSION_TEXT, note_text));
      note.Close();
      return whole;
    }
    bool Rename(size_t folder, std::string_view from, std::string_view to) override {
      return RenameReportFile(ReportPath(path.path_, *folders[folder], from),
                              ReportPath(path.other_path_, *folders[folder], to));
    }
    void Remove(size_t folder, std::string_view name) override {
      RemoveReportFile(ReportPath(path.path_, *folders[folder], name));
    }
  } files(*this, f);
  const std::optional<size_t> used = ::WriteReport(files, ReportKind::Crash, f.time, std::size(files.folders));
  if (!used) return;

  if (log_ != nullptr) {
    const std::string& folder = *used == 0 ? folder_for_log_ : temp_folder_for_log_;
    const auto note = ReportFileName(ReportKind::Crash, f.time, kCrashNoteExtension, false);
    const int n = std::snprintf(note_path_text, sizeof note_path_text, "%s\\%s", folder.c_str(), note.data());
    const std::string_view note_path(note_path_text, n > 0 ? std::min(static_cast<size_t>(n), sizeof note_path_text - 1) : 0);
    log_->Flush(FormatFaultLogLine(f, note_path, log_line));
  }
  // Last, as it needs the heap.
  RemoveOlderReports(ReportKind::Crash, *used == 0 ? folder_ : temp_folder_);
}
