/*
 * Runs the copies of the exe that stand beside the program and look at it from outside.
 * RunGuardianStep prepares the process, then takes one of two roles: the starter checks the
 * inherited handles, starts the guardian through StartCopy with the same ones, leaves its id in
 * the shared section and ends. The guardian maps that section, builds a Win32GuardianWorld over
 * the program's handles and passes both to Guardian, which reaches the system through that world:
 * waits, volume, stacks, reports and log lines. StartCopy also serves the program itself, for the
 * starter.
 */
#include "guardian/win32/guardian_process.h"

#include <windows.h>
#include <objbase.h>
#include <psapi.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/win32/audio_endpoint_volume.h"
#include "audio/win32/mixer_volume.h"
#include "diagnostics/win32/crash_report_files.h"
#include "diagnostics/win32/log_file.h"
#include "diagnostics/win32/log_path.h"
#include "diagnostics/win32/own_build_id.h"
#include "guardian/guardian.h"
#include "guardian/win32/stall_clock.h"
#include "version.h"
#include "win32/module_version.h"
#include "win32/program_path.h"
#include "win32/system_library.h"
#include "win32/text_code_page.h"
#include "win32/unique_handle.h"

namespace {

// Stacks are read up to this far from where they stand.
constexpr size_t kStackReadMost = 1 << 20;

LONG WINAPI EndQuietly(EXCEPTION_POINTERS* exception) {
  // A fault of the guardian's own ends it, with no report and no box.
  TerminateProcess(GetCurrentProcess(), exception->ExceptionRecord->ExceptionCode);
  // TerminateProcess on the own process does not come back when it succeeds; this only gives the
  // filter a value to return.
  return EXCEPTION_CONTINUE_SEARCH;
}

// What was written once into the section, copied out and ended within its room.
std::wstring Copied(const wchar_t* text) {
  // The bound is tested before the character, so a text with no end inside its room is never read
  // past it. Such a text counts as empty, and an empty path switches off what uses it: Log writes
  // nothing, MakeNote refuses the folder.
  size_t n = 0;
  while (n < kSectionPathRoom && text[n] != L'\0') ++n;
  return n < kSectionPathRoom ? std::wstring(text, n) : std::wstring();
}

std::wstring WindowsFolder() {
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the length it needs, not what it wrote, so n
  // must be below MAX_PATH before folder is read.
  return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

std::wstring FileName(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// A module of the program, as seen from outside.
struct ProgramModule {
  // Covers base up to but not including base + size.
  uint64_t base = 0;
  uint64_t size = 0;
  // Empty if the name could not be read; the address range still counts then.
  std::wstring path;
};

// What Guardian can do to the program and the machine, through Win32 calls. It borrows the
// program's handle and the event, so both must stay open as long as it lives; the texts it needs
// from the section are copied at construction. COM and dbghelp are set up at first need, so a
// guardian that merely waits loads neither.
class Win32GuardianWorld final : public GuardianWorld {
 public:
  Win32GuardianWorld(HANDLE program, HANDLE event, const GuardianSection& section)
      : program_(program),
        event_(event),
        report_folder_(Copied(section.report_folder)),
        temp_folder_(TempFolder()),
        log_path_(Copied(section.log_path)),
        mixer_(section.output_path == static_cast<uint32_t>(SectionOutputPath::Mixer)),
        clock_start_(section.log_clock_start),
        clock_frequency_(section.log_clock_frequency > 0 ? section.log_clock_frequency : 1) {}

  ~Win32GuardianWorld() override {
    // Balances the one CoInitializeEx that succeeded. An S_FALSE answer counts as success too and
    // needs the same balance.
    if (com_) CoUninitialize();
  }

  Wake Wait(uint32_t timeout_ms) override {
    // The order matters: with both set, the wait reports the lower index, so the program's end
    // wins over a signal. The event resets itself, so a wait that returns Signalled has used that
    // signal up.
    const HANDLE handles[] = {program_, event_};
    switch (WaitForMultipleObjects(2, handles, FALSE, timeout_ms)) {
      case WAIT_OBJECT_0:
        return Wake::ProgramEnded;
      case WAIT_OBJECT_0 + 1:
        return Wake::Signalled;
      case WAIT_TIMEOUT:
        return Wake::TimedOut;
      default:
        // The handles are gone: nothing left to watch.
        return Wake::ProgramEnded;
    }
  }

  uint64_t NowMs() override {
    // The same clock the program stamps its heartbeats with, so times from both processes can be
    // compared.
    return StallClockNowMs();
  }

  WallTime LocalTime() override {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
  }

  uint32_t ExitCode() override {
    DWORD code = 0;
    // While the program still runs this gives STILL_ACTIVE (259), so the code means something only
    // after Wait has told of the end. A failed call leaves 0.
    GetExitCodeProcess(program_, &code);
    return code;
  }

  bool DebuggerAttached() override {
    BOOL attached = FALSE;
    return CheckRemoteDebuggerPresent(program_, &attached) && attached;
  }

  // Works through the PROCESS_TERMINATE right that Launch put on the handle. Success means the end
  // has begun; the process may be there a moment longer, until its handle is signalled.
  bool EndProgram(uint32_t exit_code) override { return TerminateProcess(program_, exit_code) != FALSE; }

  // The guardian runs from the same exe as the program, so its own build id is the program's.
  BuildIdText ProgramBuildId() override { return OwnBuildId(); }

  std::optional<int32_t> DeviceLevel() override {
    // The mixer's level is not read: its path restores wherever it stands.
    if (mixer_) return std::nullopt;
    UseCom();
    return GuardianDeviceLevel();
  }

  FaultVolume SetVolume(int32_t level) override {
    if (mixer_) {
      // The mixer's call takes its limits from an options record; this one is filled for the full
      // range, so that level goes through with a maximum of 100.
      OptionsRecord options;
      options.AudioActive = 1;
      options.VolumeMaximum = 100;
      MMRESULT answer = MMSYSERR_NOERROR;
      (void)SetMixerVolume(level, options, kWinmm, &answer);
      return {FaultVolume::Way::Mixer, level, answer, true};
    }
    // COM must be ready on this thread before the endpoint object is made, and the object is gone
    // before the destructor's CoUninitialize.
    UseCom();
    CAudioEndpointVolume endpoint;
    endpoint.SetMasterVolumeLevelScalar(LevelToScalar(level));
    return {FaultVolume::Way::OwnObject, level, static_cast<uint32_t>(endpoint.LatestResult()), true};
  }

  void PlaceInProgram(FaultFacts& facts) override {
    for (const ProgramModule& m : Modules()) {
      // The first test keeps the subtraction from wrapping, and comparing the distance avoids a
      // sum that could overflow. With base 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is
      // not.
      if (facts.address < m.base || facts.address - m.base >= m.size) continue;
      // Kept in a member because the facts refer to this text after the method returns; another
      // call replaces it, so facts from an earlier one must be used up by then.
      module_name_ = Narrow(FileName(m.path), CP_UTF8);
      const ModuleSpan span{m.base, m.size, module_name_, FileVersion(m.path)};
      PlaceFault(facts, std::span<const ModuleSpan>(&span, 1));
      return;
    }
    // No module holds the address, or the list could not be read: the facts are placed with no
    // module to choose from.
    PlaceFault(facts, {});
  }

  // Names the module a standing thread waits in, or gives an empty string where that can't be
  // told. The thread is suspended just for its registers and stack words; listing modules and
  // judging return addresses come after it runs again, which keeps the pause short.
  std::string WaitingModule(uint32_t thread_id) override {
    HANDLE thread =
        OpenThread(THREAD_GET_CONTEXT | THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, thread_id);
    if (thread == nullptr) return {};
    // Held still while its stack is read.
    const bool suspended = SuspendThread(thread) != static_cast<DWORD>(-1);
    // SuspendThread may return before the thread has really stopped; GetThreadContext waits for
    // that, so the stack is read only after it.
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    const bool have_context = suspended && GetThreadContext(thread, &context);
#ifdef _WIN64
    const uint64_t instruction = context.Rip, stack_at = context.Rsp;
#else
    const uint64_t instruction = context.Eip, stack_at = context.Esp;
#endif
    std::vector<uintptr_t> words;
    // Must come before ResumeThread: a running thread would change the stack under the read.
    if (have_context) words = StackWords(stack_at);
    // Only a suspend that worked is undone; otherwise this would lower a count someone else had
    // raised.
    if (suspended) ResumeThread(thread);
    CloseHandle(thread);
    if (!have_context) return {};

    const std::vector<ProgramModule> modules = Modules();
    const std::wstring windows = WindowsFolder();
    std::vector<StackModule> placed;
    // One entry per module in the same order, so the index found in placed also picks from
    // modules.
    for (const ProgramModule& m : modules) placed.push_back({m.base, m.size, IsWindowsModule(m.path, windows)});
    const std::vector<uint64_t> stack(words.begin(), words.end());
    // A stack word may be plain data that happens to point into a module. The bytes just before
    // the address are read from the program, and the word counts as a return address only if they
    // form a call; a failed or short read counts as no.
    const auto found = ::WaitingModule(instruction, stack, placed, [this](uint64_t address) {
      std::array<uint8_t, kCallBytes> before{};
      SIZE_T got = 0;
      return ReadProcessMemory(program_, reinterpret_cast<const void*>(static_cast<uintptr_t>(address - kCallBytes)),
                               before.data(), before.size(), &got) &&
             got == before.size() && FollowsACall(before);
    });
    return found ? Narrow(FileName(modules[*found].path), CP_UTF8) : std::string();
  }

  std::string WriteReport(ReportKind kind, const WallTime& time, bool dump, uint64_t exception_pointers,
                          uint32_t thread_id, const std::function<std::string(DumpOutcome)>& note) override {
    // Joins the shared report steps to real files. Folder 0 is the settings' folder and 1 the
    // temporary one, and the same index goes through each method, so a report's note and dump land
    // side by side.
    struct Files final : ReportFiles {
      Win32GuardianWorld& world;
      ReportKind kind;
      bool dump;
      uint64_t pointers;
      uint32_t thread;
      const std::function<std::string(DumpOutcome)>& note_text;
      const std::wstring* folders[2];
      std::wstring report_folders[2];
      ReportNote note;

      Files(Win32GuardianWorld& w, ReportKind k, bool d, uint64_t p, uint32_t t,
            const std::function<std::string(DumpOutcome)>& text)
          : world(w), kind(k), dump(d), pointers(p), thread(t), note_text(text),
            folders{&w.report_folder_, &w.temp_folder_} {
        for (size_t i = 0; i < std::size(folders); ++i) {
          // An empty folder gets no path here, and MakeNote refuses it before one is built from
          // it.
          if (!folders[i]->empty()) report_folders[i] = ReportFolderPath(*folders[i]);
        }
      }
      std::wstring Path(size_t folder, std::string_view name) const {
        return report_folders[folder] + L"\\" + Widen(name, CP_UTF8);
      }
      bool MakeNote(size_t folder, std::string_view name) override {
        return !folders[folder]->empty() && note.Make(Path(folder, name).c_str());
      }
      DumpOutcome WriteDump(size_t folder, std::string_view name) override {
        if (!dump) return DumpOutcome::EndedOutside;
        // The exception pointers are an address in the program's memory, not in this process; they
        // are passed on and must not be followed here.
        return WriteMiniDump(world.Dbghelp(), kind, world.program_, Path(folder, name).c_str(), thread,
                             reinterpret_cast<EXCEPTION_POINTERS*>(static_cast<uintptr_t>(pointers)), true);
      }
      bool FinishNote(DumpOutcome outcome) override {
        const bool whole = note.Write(note_text(outcome));
        // Closed whether or not the whole text was written, so the note's file is not held open
        // after a failure.
        note.Close();
        return whole;
      }
      bool Rename(size_t folder, std::string_view from, std::string_view to) override {
        return RenameReportFile(Path(folder, from).c_str(), Path(folder, to).c_str());
      }
      void Remove(size_t folder, std::string_view name) override { RemoveReportFile(Path(folder, name).c_str()); }
    } files(*this, kind, dump, exception_pointers, thread_id, note);
    // The leading :: is needed, as the member of the same name hides the free function.
    const std::optional<size_t> used = ::WriteReport(files, kind, time, std::size(files.folders));
    if (!used) return {};
    const std::wstring& folder = *files.folders[*used];
    // Reached only once a new report exists, so a failed attempt doesn't cost the older ones.
    RemoveOlderReports(kind, folder);
    // For the log's lines.
    return LogPath(folder + L"\\" + Widen(ReportFileName(kind, time, kCrashNoteExtension, false).data(), CP_UTF8));
  }

  void Log(std::string_view event) override {
    if (log_path_.empty()) return;
    LARGE_INTEGER now;
    // The performance counter is the same for all processes, so taking off the program's own start
    // value puts the guardian's lines on the log's time scale.
    QueryPerformanceCounter(&now);
    char time[24];
    // The time is right-aligned to eight places and a space: 1234 ms becomes four spaces, 1234 and
    // a space. Even the longest 64-bit number, 20 characters with its sign, fits with the space
    // and the ending zero.
    std::snprintf(time, sizeof time, "%8lld ",
                  static_cast<long long>(CounterMs(now.QuadPart - clock_start_, clock_frequency_)));
    Win32LogFiles files;
    LogFile(files, log_path_).Append(time + std::string(event) + "\r\n");
  }

 private:
  void UseCom() {
    // com_ stays false after a failure, so the next call tries again, and a success is counted
    // once.
    if (!com_) com_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }

  HMODULE Dbghelp() {
    // Only when a dump is due: waiting costs nothing.
    if (dbghelp_ == nullptr) dbghelp_ = LoadSystemLibrary(L"dbghelp.dll");
    return dbghelp_;
  }

  // Lists the program's modules as they are now; empty if they can't be listed, which callers take
  // as no module found.
  std::vector<ProgramModule> Modules() const {
    std::vector<HMODULE> handles(256);
    DWORD needed = 0;
    for (;;) {
      if (!K32EnumProcessModulesEx(program_, handles.data(), static_cast<DWORD>(handles.size() * sizeof(HMODULE)),
                                   &needed, LIST_MODULES_DEFAULT)) {
        return {};
      }
      // needed is what the full list takes, whatever room was given. With 300 modules in a 64-bit
      // process it is 2400 bytes against room for 2048, so the vector grows to 300 and the list is
      // asked for again, as it may have changed meanwhile.
      if (needed <= handles.size() * sizeof(HMODULE)) break;
      handles.resize(needed / sizeof(HMODULE));
    }
    handles.resize(needed / sizeof(HMODULE));
    std::vector<ProgramModule> modules;
    for (HMODULE handle : handles) {
      MODULEINFO info{};
      // A module may be unloaded between the listing and this call; it is left out.
      if (!K32GetModuleInformation(program_, handle, &info, sizeof(info))) continue;
      std::wstring path(32768, L'\0');
      // The call returns the length it wrote, 0 on failure, and the string is cut to that.
      path.resize(K32GetModuleFileNameExW(program_, handle, path.data(), static_cast<DWORD>(path.size())));
      modules.push_back({reinterpret_cast<uintptr_t>(info.lpBaseOfDll), info.SizeOfImage, std::move(path)});
    }
    return modules;
  }

  // The version in a module's file, read from it as data: none of its code runs.
  static std::optional<std::array<uint16_t, 4>> FileVersion(const std::wstring& path) {
    HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (data == nullptr) return std::nullopt;
    const auto version = ModuleFileVersion(data);
    FreeLibrary(data);
    return version;
  }

  // The words of a thread's stack from where it stands, up to its region's end.
  std::vector<uintptr_t> StackWords(uint64_t at) const {
    MEMORY_BASIC_INFORMATION region{};
    const auto* start = reinterpret_cast<const BYTE*>(static_cast<uintptr_t>(at));
    // The stack grows downwards, so the callers' frames lie above this address. In a region from
    // 0x1F000 of size 0x3000, a pointer at 0x1FF80 leaves 0x2080 bytes up to the end, which is
    // 1040 words of 8 bytes.
    if (VirtualQueryEx(program_, start, &region, sizeof(region)) == 0) return {};
    const auto* end = static_cast<const BYTE*>(region.BaseAddress) + region.RegionSize;
    size_t bytes = std::min<size_t>(end - start, kStackReadMost);
    std::vector<uintptr_t> words(bytes / sizeof(uintptr_t));
    SIZE_T got = 0;
    if (!ReadProcessMemory(program_, start, words.data(), words.size() * sizeof(uintptr_t), &got)) return {};
    words.resize(got / sizeof(uintptr_t));
    return words;
  }

  // Both handles are borrowed from RunGuardian, which closes them after this object is gone.
  HANDLE program_;
  HANDLE event_;
  std::wstring report_folder_, temp_folder_, log_path_;
  bool mixer_;
  int64_t clock_start_, clock_frequency_;
  bool com_ = false;
  HMODULE dbghelp_ = nullptr;
  std::string module_name_;  // the fault's module, which its facts point at
};

}  // namespace

namespace {

// An inherited handle has the same value in the child as in its parent, so the number from the
// command line is the handle. The result owns it and closes it.
UniqueHandle Inherited(uint64_t value) { return UniqueHandle(reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value))); }

// The view keeps the section: its handle may go at once.
UniqueView<GuardianSection> MapSection(HANDLE mapping) {
  return UniqueView<GuardianSection>(
      static_cast<GuardianSection*>(MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(GuardianSection))));
}

// Whether the section is the program's, as the program made it: handles
// that are not what the switch says they are were typed by someone.
bool ProgramsSection(HANDLE program, const UniqueView<GuardianSection>& section) {
  // Gives 0 for a handle that is no process. The section's pointer is tested before its fields, as
  // mapping a wrong handle yields null, and the size must match so that both sides agree on the
  // layout.
  const DWORD program_id = GetProcessId(program);
  return program_id != 0 && section && section->magic == kGuardianSectionMagic &&
         section->size == sizeof(GuardianSection) && section->program_id == program_id;
}

int RunStarter(const GuardianHandles& handles) {
  const UniqueHandle program = Inherited(handles.process);
  const UniqueHandle mapping = Inherited(handles.section);
  const UniqueHandle event = Inherited(handles.event);
  const UniqueView<GuardianSection> section = MapSection(mapping.get());
  if (!ProgramsSection(program.get(), section)) return ERROR_INVALID_PARAMETER;
  // Handles that were inherited stay inheritable, so these can go on to the guardian as they are,
  // under the same values in its arguments.
  HANDLE inherited[] = {program.get(), mapping.get(), event.get()};
  std::string why;
  const std::optional<PROCESS_INFORMATION> guardian =
      StartCopy(GuardianArguments(GuardianStep::Guardian, handles), inherited, why);
  if (!guardian) {
    const DWORD error = GetLastError();
    // Launch reports this exit code as the reason, so a failure must not end with 0, which would
    // read as success.
    return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
  }
  // Launch polls this field, where 0 means not yet. It is written before the starter ends, because
  // Launch looks at it once more when it sees the starter gone and otherwise reports a failure.
  SectionWrite(section->guardian_id, guardian->dwProcessId);
  // Closing these does not end the guardian; it only lets go of the starter's hold on it.
  CloseHandle(guardian->hThread);
  CloseHandle(guardian->hProcess);
  return 0;
}

int RunGuardian(const GuardianHandles& handles) {
  const UniqueHandle program = Inherited(handles.process);
  const UniqueHandle event = Inherited(handles.event);
  const UniqueView<GuardianSection> section = [&] {
    const UniqueHandle mapping = Inherited(handles.section);
    return MapSection(mapping.get());
  }();
  if (!ProgramsSection(program.get(), section)) return 1;
  // Declared after the handles and the view, so it is destroyed before them and never holds a
  // closed handle.
  Win32GuardianWorld world(program.get(), event.get(), *section);
  Guardian(*section, world, LUMAVEIL_VERSION_TEXT).Run();
  return 0;
}

bool InsideAJob() {
  BOOL inside = FALSE;
  // A null job asks about any job at all. A failed call counts as no job, and StartCopy then
  // doesn't ask to break away.
  return IsProcessInJob(GetCurrentProcess(), nullptr, &inside) && inside;
}

std::string SystemError(const char* what, DWORD error) {
  return std::string(what) + " failed with error " + std::to_string(error);
}

}  // namespace

// Starts this exe again with the given arguments, passing on just the listed handles, which must
// be inheritable. On success the caller owns both handles in the result and has to close them; on
// failure why holds the step that failed and its error.
std::optional<PROCESS_INFORMATION> StartCopy(const std::wstring& arguments, std::span<HANDLE> inherited,
                                             std::string& why) {
  SIZE_T size = 0;
  // This first call is expected to fail: it only tells the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<BYTE> room(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(room.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    why = SystemError("InitializeProcThreadAttributeList", GetLastError());
    return std::nullopt;
  }
  // Only these: every other inheritable handle of this process stays here.
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                 inherited.size_bytes(), nullptr, nullptr)) {
    // Saved before the cleanup and the text are made, as either may change the last error, and set
    // again for a caller that reads it.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    why = SystemError("UpdateProcThreadAttribute", error);
    SetLastError(error);
    return std::nullopt;
  }
  const std::wstring exe = ProgramPath();
  // Not const, because CreateProcessW may write into the command line's buffer. The quotes keep a
  // path with spaces in one piece.
  std::wstring command = L"\"" + exe + L"\" " + arguments;
  // No busy cursor while it starts, no window shown; it holds no folder of
  // the program's open.
  STARTUPINFOEXW startup{};
  // The size of the extended structure, which EXTENDED_STARTUPINFO_PRESENT calls for; with the
  // plain size the handle list would not be accepted.
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_FORCEOFFFEEDBACK | STARTF_USESHOWWINDOW;
  startup.StartupInfo.wShowWindow = SW_HIDE;
  startup.lpAttributeList = attributes;
  wchar_t system[MAX_PATH];
  const UINT system_length = GetSystemDirectoryW(system, MAX_PATH);
  // Null, when the system folder can't be had, makes the copy start in the caller's current
  // folder.
  const wchar_t* folder = system_length > 0 && system_length < MAX_PATH ? system : nullptr;
  PROCESS_INFORMATION started{};
  // Out of the program's job where the job allows it, so that a job that
  // ends the program does not end its guardian too; inside it otherwise.
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_DEFAULT_ERROR_MODE;
  if (InsideAJob()) flags |= CREATE_BREAKAWAY_FROM_JOB;
  BOOL created = FALSE;
  // Two rounds at most: if the job refuses the breakaway, the flag is cleared and the start tried
  // once more inside the job. Any other error, or a refusal without the flag, ends the loop.
  for (;;) {
    created = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, flags, nullptr, folder,
                             &startup.StartupInfo, &started);
    if (created || !(flags & CREATE_BREAKAWAY_FROM_JOB) || GetLastError() != ERROR_ACCESS_DENIED) break;
    flags &= ~static_cast<DWORD>(CREATE_BREAKAWAY_FROM_JOB);
  }
  const DWORD error = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!created) {
    why = SystemError("CreateProcess", error);
    SetLastError(error);
    return std::nullopt;
  }
  return started;
}

std::optional<int32_t> GuardianDeviceLevel(CAudioEndpointVolume::CoCreateInstanceFunction create) {
  // Sets up no COM itself, so the calling thread must have done so, as DeviceLevel does through
  // UseCom. The parameter lets a caller choose how the object is created.
  CAudioEndpointVolume endpoint(create);
  return ReadDeviceLevel(endpoint);
}

int RunGuardianStep(const GuardianStart& start) {
  // No box for a fault, a missing file or a drive without a disk.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  SetUnhandledExceptionFilter(EndQuietly);
  // DLLs from the system folder alone, never the program's folder or the
  // current one. (Looked up: Windows 7 has it only with an update.)
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  if (const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")))) {
    set(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  SetDllDirectoryW(L"");
  // Comes last, so the error mode, fault filter and DLL search rules hold before either role maps
  // the section or loads a library. The result is meant as the exit code, which Launch reads from
  // a starter that left no id.
  return start.step == GuardianStep::Starter ? RunStarter(start.handles) : RunGuardian(start.handles);
}
