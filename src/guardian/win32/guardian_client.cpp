#include "guardian/win32/guardian_client.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "guardian/guardian_rules.h"
#include "guardian/win32/guardian_process.h"

namespace {

// How long a faulting thread waits for the guardian to take the fault, and
// then to be done with the volume, the dump and the note.
// A guardian only just started may take a while to wait on its event.
constexpr ULONGLONG kTakenWithinMs = 5000;
constexpr ULONGLONG kDoneWithinMs = 20000;
// The guardian's starter ends as soon as the guardian runs.
constexpr DWORD kStarterEndsWithinMs = 10000;

Win32Guardian* the_guardian = nullptr;  // the heartbeat timer's

uint64_t UnbiasedMs() {
  ULONGLONG time = 0;  // 100 ns, not counting sleep or hibernation
  QueryUnbiasedInterruptTime(&time);
  return time / 10'000;
}

// An inheritable copy of a handle, for one CreateProcess.
UniqueHandle InheritableCopy(HANDLE original, DWORD access) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, access, TRUE, 0);
  return UniqueHandle(copy);
}

std::string SystemError(const char* what, DWORD error) {
  return std::string(what) + " failed with error " + std::to_string(error);
}

}  // namespace

Win32Guardian::Win32Guardian(std::wstring report_folder, std::wstring log_path, int64_t log_clock_start,
                             DiagnosticLog* log, std::function<void()> send_volume_again)
    : report_folder_(std::move(report_folder)),
      log_path_(std::move(log_path)),
      log_clock_start_(log_clock_start),
      link_(*this, log, std::move(send_volume_again)) {}

Win32Guardian::~Win32Guardian() {
  if (timer_ != 0) KillTimer(nullptr, timer_);
  the_guardian = nullptr;
  section_ = nullptr;
  if (HANDLE process = process_.exchange(nullptr)) CloseHandle(process);
}

void Win32Guardian::Start(bool mixer) {
  // Unnamed: no other process, in this session or another, can take them.
  mapping_.reset(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(GuardianSection), nullptr));
  if (mapping_) {
    view_.reset(static_cast<GuardianSection*>(MapViewOfFile(mapping_.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0)));
  }
  section_ = view_.get();
  event_.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  the_guardian = this;
  // The process is started once the UI thread first has nothing else to
  // do (a timer's message comes after every posted one and every paint):
  // what start-up posted, the settings area among it, goes first.
  timer_ = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, OnLaunchDue);
  if (section_ == nullptr || !event_) return;
  GuardianSection& s = *section_;
  s.magic = kGuardianSectionMagic;
  s.size = sizeof(GuardianSection);
  s.program_id = GetCurrentProcessId();
  s.ui_thread_id = GetCurrentThreadId();
  s.bits = sizeof(void*) * 8;
  s.output_path = static_cast<uint32_t>(mixer ? SectionOutputPath::Mixer : SectionOutputPath::Endpoint);
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  s.log_clock_start = log_clock_start_;
  s.log_clock_frequency = frequency.QuadPart;
  // Paths past the room are cut short, and so go nowhere: never elsewhere.
  auto copy = [](wchar_t* to, const std::wstring& from) {
    const size_t n = from.size() < kSectionPathRoom ? from.size() : 0;
    std::copy_n(from.data(), n, to);
    to[n] = L'\0';
  };
  copy(s.report_folder, report_folder_);
  copy(s.log_path, log_path_);
  s.level_confirmed = -1;
  s.read_back = -1;
  s.level_in_flight = -1;
  s.fault_state = static_cast<uint32_t>(FaultHandover::None);
}

void CALLBACK Win32Guardian::OnLaunchDue(HWND, UINT, UINT_PTR, DWORD) {
  Win32Guardian* self = the_guardian;
  if (self == nullptr) return;
  KillTimer(nullptr, self->timer_);
  self->link_.Start(self->section_ != nullptr && self->event_ ? self->section_ : nullptr, UnbiasedMs());
  self->timer_ = SetTimer(nullptr, 0, kHeartbeatIntervalMs, OnHeartbeat);
}

std::optional<uint32_t> Win32Guardian::Launch(std::string& why) {
  if (section_ == nullptr || !event_) {
    why = SystemError("making the shared section", GetLastError());
    return std::nullopt;
  }
  // Inheritable copies for this one start, with no more rights than the
  // guardian needs, closed at once: nothing the host's library starts later
  // inherits them. The guardian ends a program that froze with its overlay
  // not clear.
  const UniqueHandle process = InheritableCopy(
      GetCurrentProcess(), SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE);
  const UniqueHandle section = InheritableCopy(mapping_.get(), FILE_MAP_READ | FILE_MAP_WRITE);
  const UniqueHandle event = InheritableCopy(event_.get(), SYNCHRONIZE);
  if (!process || !section || !event) {
    why = SystemError("DuplicateHandle", GetLastError());
    return std::nullopt;
  }
  SectionWrite(section_->guardian_id, 0);
  HANDLE inherited[] = {process.get(), section.get(), event.get()};
  const GuardianHandles values{reinterpret_cast<uintptr_t>(process.get()), reinterpret_cast<uintptr_t>(section.get()),
                               reinterpret_cast<uintptr_t>(event.get())};
  const std::optional<PROCESS_INFORMATION> started =
      StartCopy(GuardianArguments(GuardianStep::Starter, values), inherited, why);
  if (!started) return std::nullopt;
  CloseHandle(started->hThread);
  const UniqueHandle starter(started->hProcess);
  // The starter only starts the guardian and ends.
  DWORD code = 0;
  if (WaitForSingleObject(starter.get(), kStarterEndsWithinMs) != WAIT_OBJECT_0) {
    TerminateProcess(starter.get(), ERROR_TIMEOUT);
    why = "the guardian's starter did not end within " + std::to_string(kStarterEndsWithinMs / 1000) + " s";
    return std::nullopt;
  }
  if (!GetExitCodeProcess(starter.get(), &code) || code != 0) {
    why = SystemError("starting the guardian", code);
    return std::nullopt;
  }
  // The guardian's parent is gone: the program watches it by its id.
  const uint32_t id = SectionRead(section_->guardian_id);
  HANDLE guardian = id != 0 ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id) : nullptr;
  if (guardian == nullptr) {
    why = SystemError("opening the guardian's process", GetLastError());
    return std::nullopt;
  }
  if (HANDLE before = process_.exchange(guardian)) CloseHandle(before);
  return id;
}

std::optional<uint32_t> Win32Guardian::Ended() {
  HANDLE process = process_.load();
  DWORD code = 0;
  if (process == nullptr || WaitForSingleObject(process, 0) == WAIT_TIMEOUT || !GetExitCodeProcess(process, &code)) {
    return std::nullopt;
  }
  return code;
}

void Win32Guardian::Signal() {
  if (event_) SetEvent(event_.get());
}

bool Win32Guardian::Alive() const noexcept {
  HANDLE process = process_.load();
  return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

void CALLBACK Win32Guardian::OnHeartbeat(HWND, UINT, UINT_PTR, DWORD) {
  if (the_guardian != nullptr) the_guardian->link_.Beat(UnbiasedMs());
}

bool Win32Guardian::HandOverFault(EXCEPTION_POINTERS* exception, DWORD thread_id) noexcept {
  GuardianSection* s = section_;
  if (s == nullptr) return false;
  // The fault path's own steps report it: a guardian (started again, or
  // late) must not write a second report.
  auto inside = [s] {
    SectionWrite(s->fault_state, FaultHandover::Inside);
    return false;
  };
  if (!event_ || !Alive()) return inside();
  const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
  // Plain copies of what the note tells, should the record itself not be
  // readable from outside; the dump reads it where it lies.
  SectionWrite(s->fault_thread_id, thread_id);
  SectionWrite(s->fault_code, record.ExceptionCode);
  SectionWrite(s->fault_address, reinterpret_cast<uintptr_t>(record.ExceptionAddress));
  const bool access = (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
                       record.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) &&
                      record.NumberParameters >= 2;
  SectionWrite(s->fault_access_known, access ? 1 : 0);
  SectionWrite(s->fault_access_kind, access ? record.ExceptionInformation[0] : 0);
  SectionWrite(s->fault_access_address, access ? record.ExceptionInformation[1] : 0);
  SectionWrite(s->fault_pointers, reinterpret_cast<uintptr_t>(exception));
  SectionWrite(s->fault_state, FaultHandover::Signalled);
  SetEvent(event_.get());

  const ULONGLONG start = GetTickCount64();
  auto state = [&] { return static_cast<FaultHandover>(SectionRead(s->fault_state)); };
  while (state() == FaultHandover::Signalled && Alive() && GetTickCount64() - start < kTakenWithinMs) Sleep(10);
  // Not taken: taken back, unless the guardian takes it this very moment.
  if (SectionSwap(s->fault_state, FaultHandover::Signalled, FaultHandover::Inside)) return false;
  while (state() != FaultHandover::Done && Alive() && GetTickCount64() - start < kDoneWithinMs) Sleep(10);
  // A guardian that died on the way leaves the steps to the fault path.
  if (state() == FaultHandover::Done || Alive()) return true;
  return inside();
}
