#include "host/win32/host_thread.h"

#include <objbase.h>

#include <utility>

namespace {

// Between two ticks closer than this, the host's thread waits without
// handling its messages; it handles them at the next wait after this long.
// Wine asks its server once more at every wake of a wait that handles
// messages: at PELOX's 250 ticks a second, a cost worth sparing.
constexpr ULONGLONG kHandleMessagesEveryMs = 50;

// The watch's clock.
int64_t NowMs() { return static_cast<int64_t>(GetTickCount64()); }

// Waits for one of the handles, handling this thread's window messages
// meanwhile: a host library may keep a hidden window on the thread that
// calls it.
DWORD WaitPumping(DWORD count, const HANDLE* handles) {
  for (;;) {
    const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woke != WAIT_OBJECT_0 + count) return woke;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

}  // namespace

void WaitHandlingSentMessages(HANDLE handle) {
  while (MsgWaitForMultipleObjectsEx(1, &handle, INFINITE, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

Win32HostThread::Win32HostThread(HostLink& host, HostCallsOn calls_on, HANDLE wake)
    : host_(host), calls_on_(calls_on), wake_(wake), job_done_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

Win32HostThread::Entered::Entered(Win32HostThread& host) {
  if (!host.OnOwnThread()) return;
  host.thread_id_.store(GetCurrentThreadId());
  // A host library that uses COM without setting it up finds the apartment
  // the UI thread gave it when it was called from there.
  apartment_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

Win32HostThread::Entered::~Entered() {
  if (apartment_) CoUninitialize();
}

bool Win32HostThread::MakeHandedOverCalls() {
  const Job* job = nullptr;
  std::optional<int32_t> active_state;
  {
    std::lock_guard lock(handover_mutex_);
    job = std::exchange(job_, nullptr);
    active_state = std::exchange(active_state_, std::nullopt);
  }
  if (job != nullptr) {
    (*job)(watched_);
    SetEvent(job_done_.get());
  }
  if (active_state) watched_.qvAPISetLumaveilStatus(*active_state);
  return job != nullptr || active_state;
}

DWORD Win32HostThread::Wait(DWORD count, const HANDLE* handles, bool idle) {
  if (!OnOwnThread()) return WaitForMultipleObjects(count, handles, FALSE, INFINITE);
  if (!idle && GetTickCount64() - handled_messages_ < kHandleMessagesEveryMs) {
    return WaitForMultipleObjects(count, handles, FALSE, INFINITE);
  }
  const DWORD woke = WaitPumping(count, handles);
  handled_messages_ = GetTickCount64();
  return woke;
}

void Win32HostThread::ReadTick(TickCalls calls, HostReading& reading) {
  if (!OnOwnThread()) {
    ::ReadTick(host_, calls, reading);
    return;
  }
  reading.first_call = calls_made_ + 1;
  ::ReadTick(watched_, calls, reading);
  reading.last_call = calls_made_;
}

HostLink& Win32HostThread::PanelHost() {
  if (calls_on_ == HostCallsOn::UiThread) return host_;
  return panel_host_;
}

bool Win32HostThread::CloseHost() {
  std::lock_guard lock(calls_mutex_);
  closed_ = true;
  return under_way_.has_value();
}

HostCallState Win32HostThread::State() const {
  HostCallState state;
  state.thread_id = OnOwnThread() ? thread_id_.load() : GetCurrentThreadId();
  std::lock_guard lock(calls_mutex_);
  state.now_ms = NowMs();  // not before the start of the call under way
  state.under_way = under_way_;
  state.last_late = last_late_;
  return state;
}

bool Win32HostThread::BeginCall(HostCall call) {
  std::lock_guard lock(calls_mutex_);
  if (closed_) return false;
  under_way_ = HostCallUnderWay{call, ++calls_made_, NowMs()};
  return true;
}

void Win32HostThread::EndCall() {
  std::lock_guard lock(calls_mutex_);
  const int64_t took = NowMs() - under_way_->since_ms;
  if (took >= kHostDeadlineMs) last_late_ = HostCallTook{under_way_->number, took};
  under_way_.reset();
}

void Win32HostThread::RunThere(const Job& job) {
  {
    std::lock_guard lock(handover_mutex_);
    job_ = &job;
    SetEvent(wake_);  // not a change: the grid goes on
  }
  WaitHandlingSentMessages(job_done_.get());
}

void Win32HostThread::HandOverActiveState(int32_t status) {
  std::lock_guard lock(handover_mutex_);
  active_state_ = status;
  SetEvent(wake_);
}

void Win32HostThread::WatchedHost::ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) {
  if (!thread_.BeginCall(HostCall::ReportVersion)) return;
  thread_.host_.ReportVersion(major, minor, revision);
  thread_.EndCall();
}

int32_t Win32HostThread::WatchedHost::qvAPIGetSystemStatus() {
  if (!thread_.BeginCall(HostCall::GetSystemStatus)) return 0;
  const int32_t status = thread_.host_.qvAPIGetSystemStatus();
  thread_.EndCall();
  return status;
}

int32_t Win32HostThread::WatchedHost::qvAPIGetFeedbackStatus() {
  if (!thread_.BeginCall(HostCall::GetFeedbackStatus)) return 0;
  const int32_t status = thread_.host_.qvAPIGetFeedbackStatus();
  thread_.EndCall();
  return status;
}

void Win32HostThread::WatchedHost::qvAPIGetAmplitudeValues(double* values) {
  if (!thread_.BeginCall(HostCall::GetAmplitudeValues)) return;
  thread_.host_.qvAPIGetAmplitudeValues(values);
  thread_.EndCall();
}

void Win32HostThread::WatchedHost::qvAPISetLumaveilStatus(int32_t status) {
  if (!thread_.BeginCall(HostCall::SetLumaveilStatus)) return;
  thread_.host_.qvAPISetLumaveilStatus(status);
  thread_.EndCall();
}

void Win32HostThread::PanelHostLink::ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) {
  thread_.RunThere([&](HostLink& host) { host.ReportVersion(major, minor, revision); });
}

int32_t Win32HostThread::PanelHostLink::qvAPIGetSystemStatus() {
  int32_t status = 0;
  thread_.RunThere([&](HostLink& host) { status = host.qvAPIGetSystemStatus(); });
  return status;
}

int32_t Win32HostThread::PanelHostLink::qvAPIGetFeedbackStatus() {
  int32_t status = 0;
  thread_.RunThere([&](HostLink& host) { status = host.qvAPIGetFeedbackStatus(); });
  return status;
}

void Win32HostThread::PanelHostLink::qvAPIGetAmplitudeValues(double* values) {
  thread_.RunThere([&](HostLink& host) { host.qvAPIGetAmplitudeValues(values); });
}

void Win32HostThread::PanelHostLink::qvAPISetLumaveilStatus(int32_t status) {
  thread_.HandOverActiveState(status);
}
