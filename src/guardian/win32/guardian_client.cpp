#include "guardian/win32/guardian_client.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "guardian/guardian_rules.h"
#include "guardian/win32/guardian_process.h"
#include "guardian/win32/stall_clock.h"

namespace {

// How long a faulting thread waits for the guardian to take the fault, and
// then to be done with the volume, the dump and the note.
// A guardian only just started may take a while to wait on its event.
constexpr ULONGLONG kTakenWithinMs = 5000;
constexpr ULONGLONG kDoneWithinMs = 20000;
// The guardian's starter tells of the guardian as soon as it runs.
constexpr ULONGLONG kGuardianStartsWithinMs = 10000;

Win32Guardian* the_guardian = nullptr;  // the heartbeat timer's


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

void Win32Guardian::WatchScreen(ScreenWatch& rule, const std::atomic<HWND>& overlay, VolumePaths& paths,
                                std::function<void()> on_beat) {
  rule_ = &rule;
  overlay_ = &overlay;
  paths_ = &paths;
  on_beat_ = std::move(on_beat);
}

void Win32Guardian::Start(bool mixer) {
  mixer_ = mixer;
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
  GuardianSection* section = self->section_ != nullptr && self->event_ ? self->section_ : nullptr;
  self->link_.Start(section, StallClockNowMs());
  self->timer_ = SetTimer(nullptr, 0, kHeartbeatIntervalMs, OnHeartbeat);
  if (self->rule_ != nullptr) {
    // The mixer's path is left to the guardian: its calls are made by no
    // object made ahead.
    self->screen_watch_ = std::make_unique<Win32ScreenWatch>(*self->rule_, *self->overlay_, self->link_, section,
                                                             self->mixer_ ? nullptr : self->paths_);
  }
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
  // The starter writes the guardian's id once it runs, then ends.
  const ULONGLONG since = GetTickCount64();
  DWORD code = STILL_ACTIVE;
  while (SectionRead(section_->guardian_id) == 0) {
    if (WaitForSingleObject(starter.get(), 10) == WAIT_OBJECT_0) {
      if (SectionRead(section_->guardian_id) != 0) break;
      GetExitCodeProcess(starter.get(), &code);
      why = SystemError("starting the guardian", code);
      return std::nullopt;
    }
    if (GetTickCount64() - since >= kGuardianStartsWithinMs) {
      TerminateProcess(starter.get(), ERROR_TIMEOUT);
      why = "the guardian's starter did not start it within " + std::to_string(kGuardianStartsWithinMs / 1000) + " s";
      return std::nullopt;
    }
  }
  // Its parent, the starter, ends at once: the program watches it by its id.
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

void Win32Guardian::ScreenShows(uint8_t alpha) { link_.UiThreadShows(alpha, StallClockNowMs()); }

void CALLBACK Win32Guardian::OnHeartbeat(HWND, UINT, UINT_PTR, DWORD) {
  Win32Guardian* self = the_guardian;
  if (self == nullptr) return;
  self->link_.Beat(StallClockNowMs());
  if (self->on_beat_) self->on_beat_();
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
