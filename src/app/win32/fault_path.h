#pragma once
// The one way out of a fault: an SEH exception that nothing handled (an
// access violation, a stack overflow, an illegal instruction, ...),
// std::terminate, a pure virtual call, a C runtime's invalid-parameter
// handler, abort. In this order it restores full volume, writes a crash
// report beside the settings (in %TEMP% when that folder takes no file),
// gives the diagnostics log its last line, and ends the process with the
// exception's code as its exit status. Nothing is saved and the marker
// stays, so the next start asks its question.
//
// Where a guardian runs, the fault is handed over to it: it restores the
// volume, writes the dump from outside and the note, and the log's line;
// the process waits for it a bounded time and ends. Without one, or should
// it not take the fault, the steps run inside: the fault may have overflowed
// its thread's stack or damaged the heap, so the faulting thread only stops
// the UI thread (when it is another one), wakes a thread made for each step
// and waits for it a bounded time. The steps run there, with what was made
// beforehand.
//
// Windows' own error reporting does not run: the process is ended, not left
// to it. Its dialog would wait for a click on a clinic's screen, often the
// trainee's, and its report goes to Microsoft, out of reach of this
// program's support; the dump and note here are what support reads.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "audio/volume_output.h"
#include "diagnostics/crash_report.h"
#include "diagnostics/diagnostic_log.h"
#include "guardian/win32/guardian_client.h"

class FaultPath {
 public:
  // Takes every fault from now on. folder: the settings' folder; log: the
  // diagnostics log, or nullptr. What the steps need is made at Ready, or
  // at a fault that comes before.
  FaultPath(const std::wstring& folder, DiagnosticLog* log);
  FaultPath(const FaultPath&) = delete;
  FaultPath& operator=(const FaultPath&) = delete;
  // From then on a fault ends the process as if there were no fault path.
  ~FaultPath();

  // How the volume step sets full volume: own makes the endpoint of its
  // own, on its thread and in that thread's apartment, once the panel
  // shows; restore sets full volume through it. Until they are given, the
  // step does nothing.
  void RestoresVolumeWith(std::function<std::unique_ptr<FollowedEndpoint>()> own,
                          std::function<FaultVolume(FollowedEndpoint*)> restore);

  // Once the panel shows, so that start-up pays nothing for it: makes the
  // two threads (the volume's makes its endpoint object, the report's loads
  // dbghelp.dll), stops Windows from swallowing faults in timer callbacks
  // and kernel callbacks where it can, takes over the fault handlers of the
  // C runtimes loaded since (the host library's), and takes back the
  // top-level filter should a library have replaced it. Tells the log.
  void Ready();

  // From now on a fault goes to the guardian first (not owned).
  void HandsOverTo(Win32Guardian* guardian) { guardian_ = guardian; }

  // The fault path itself, on the faulting thread; never returns.
  [[noreturn]] void Fault(EXCEPTION_POINTERS* exception) noexcept;

 private:
  // Makes what the steps need, once: the report's paths, the events and
  // the threads. False when another thread is making them and does not
  // finish in time.
  bool Prepare() noexcept;
  static DWORD WINAPI VolumeThread(void* self);
  static DWORD WINAPI ReportThread(void* self);
  void WriteReport() noexcept;
  // A step's thread woken and waited for, at most wait_ms; whether it ended
  // the step.
  bool RunStep(HANDLE thread, HANDLE go, HANDLE done, DWORD wait_ms) noexcept;

  std::wstring folder_, temp_folder_, dbghelp_;
  // The two folders as a report's paths in them begin (ReportFolderPath).
  std::wstring report_folder_, report_temp_folder_;
  std::wstring path_, other_path_;  // room reserved: filled after a fault without the heap
  std::string folder_for_log_, temp_folder_for_log_;  // the two folders as the log writes them
  DiagnosticLog* log_;                  // not owned
  const DWORD ui_thread_;
  std::atomic<Win32Guardian*> guardian_{nullptr};

  std::function<std::unique_ptr<FollowedEndpoint>()> own_volume_;
  std::function<FaultVolume(FollowedEndpoint*)> restore_;
  std::atomic<bool> restore_given_{false};
  std::unique_ptr<FollowedEndpoint> own_object_;  // the volume thread's
  HMODULE dbghelp_module_ = nullptr;            // loaded by the report thread

  enum : int { kNotMade, kMaking, kMade };
  std::atomic<int> made_{kNotMade};
  HANDLE volume_go_ = nullptr, volume_done_ = nullptr, volume_thread_ = nullptr;
  HANDLE report_go_ = nullptr, report_done_ = nullptr, report_thread_ = nullptr;

  // The fault being handled.
  std::atomic<DWORD> faulting_thread_{0};
  EXCEPTION_POINTERS* exception_ = nullptr;
  FaultVolume volume_;       // the volume thread's result
  FaultVolume volume_seen_;  // what the report tells: that, or no answer
};
