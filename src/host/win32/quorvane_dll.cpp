#include "host/win32/quorvane_dll.h"

#include <string>

#include "diagnostics/startup_facts.h"
#include "diagnostics/win32/log_path.h"
#include "host/host_codes.h"
#include "ui/texts.h"
#include "win32/module_version.h"
#include "win32/program_path.h"
#include "win32/text_code_page.h"

void QuorvaneDLL::EndForMissing(const std::wstring& text, DWORD error) const {
  // The clinician reads; the host is not what keeps the program waiting.
  if (watch_ != nullptr) watch_->MessageShows(true);
  MessageBoxW(nullptr, text.c_str(), L"lumaveil", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  if (log_ != nullptr) {
    std::string line = "ended: " + Narrow(text, CP_UTF8) + " (Windows error " + std::to_string(error);
    // The likeliest cause in a clinic: a host library of the other bitness.
    if (error == ERROR_BAD_EXE_FORMAT) {
      line += sizeof(void*) == 8 ? ": not a 64-bit library; a 32-bit host library needs the 32-bit Lumaveil"
                                 : ": not a 32-bit library; a 64-bit host library needs the 64-bit Lumaveil";
    }
    log_->Event(line + ")");
    log_->Flush();
  }
  ExitProcess(kExitHostLibraryMissing);
}

QuorvaneDLL::~QuorvaneDLL() {
  if (module_ != nullptr) FreeLibrary(module_);
}

template <typename Fn>
Fn QuorvaneDLL::Bind(Fn& slot, const char* name) {
  if (slot != nullptr) return slot;
  if (module_ == nullptr) {
    // Never from the current directory; the program's folder, the system
    // folders and PATH still apply. The program's folder as the DLL
    // directory takes the current one's place in the search; an empty one
    // would do the same on Windows, but Wine takes it for none set.
    if (!SetDllDirectoryW(ProgramFolder().c_str())) SetDllDirectoryW(L"");
    if (watch_ != nullptr) watch_->Library(library_);
    module_ = LoadLibraryW(library_.c_str());
    if (module_ == nullptr) {
      const DWORD error = GetLastError();
      EndForMissing(Widen(FillIn(kHostLibraryMissingText, {Narrow(library_, CP_UTF8)}), CP_UTF8), error);
    }
    if (log_ != nullptr || watch_ != nullptr) {
      // Which of perhaps two hosts' libraries Windows found.
      std::wstring path(MAX_PATH, L'\0');
      DWORD n = GetModuleFileNameW(module_, path.data(), static_cast<DWORD>(path.size()));
      while (n == path.size()) {
        path.resize(path.size() * 2);
        n = GetModuleFileNameW(module_, path.data(), static_cast<DWORD>(path.size()));
      }
      path.resize(n);
      if (watch_ != nullptr) watch_->Library(path);
      if (log_ != nullptr) log_->Fact(HostLibraryFact(LogPath(path), ModuleFileVersion(module_)));
    }
  }
  FARPROC proc = GetProcAddress(module_, name);
  if (proc == nullptr) {
    const DWORD error = GetLastError();
    EndForMissing(Widen(FillIn(kHostFunctionMissingText, {name, Narrow(library_, CP_UTF8)}), CP_UTF8), error);
  }
  slot = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
  return slot;
}

void QuorvaneDLL::ReportVersion(int32_t& major, int32_t& minor, int32_t& revision) {
  // Start-up's call, which loads the library too, has a deadline.
  if (watch_ != nullptr) watch_->CallStarts();
  Bind(report_version_, "ReportVersion")(&major, &minor, &revision);
  if (watch_ != nullptr) watch_->CallEnded();
}

int32_t QuorvaneDLL::qvAPIGetSystemStatus() {
  return Bind(get_system_status_, "qvAPIGetSystemStatus")();
}

int32_t QuorvaneDLL::qvAPIGetFeedbackStatus() {
  return Bind(get_feedback_status_, "qvAPIGetFeedbackStatus")();
}

void QuorvaneDLL::qvAPIGetAmplitudeValues(double* values) {
  Bind(get_amplitude_values_, "qvAPIGetAmplitudeValues")(values);
}

void QuorvaneDLL::qvAPISetLumaveilStatus(int32_t status) {
  Bind(set_lumaveil_status_, "qvAPISetLumaveilStatus")(status);
}
