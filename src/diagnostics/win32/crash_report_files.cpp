/*
 * Finds the module a fault lies in, writes a report's note and dump, and looks after the report
 * files in a folder. ReportNote holds its file open between Make and Write, while WriteMiniDump
 * opens, fills and closes its own file in one call. RemoveOlderReports and FindNewestCrashReport
 * both start from the names ReportFileNames lists, and leave it to the shared report rules to read
 * a kind and time out of a name.
 */
#include "diagnostics/win32/crash_report_files.h"

#include <dbghelp.h>

#include <vector>

#include "diagnostics/win32/log_path.h"
#include "win32/module_version.h"
#include "win32/text_code_page.h"

ModuleSpan FindFaultModule(uint64_t address, std::span<char> name_buffer) {
  HMODULE module = nullptr;
  // The flags make the second argument an address instead of a name, and take no reference on the
  // module, so there is none to release.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(address)), &module)) {
    return {};
  }
  // Its extent, from its own headers as mapped.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(reinterpret_cast<const BYTE*>(module) + dos->e_lfanew);
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  const wchar_t* name = path;
  for (DWORD i = 0; i < length; ++i) {
    // Ends just past the last separator: "C:\Windows\System32\ntdll.dll" leaves "ntdll.dll".
    if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
  }
  const int name_length = static_cast<int>(path + length - name);
  // A name too long for the buffer makes the conversion return 0, and the module is then given
  // with an empty name. The view returned points into the caller's buffer, which must outlive it.
  const int written = name_length > 0 && !name_buffer.empty()
                          ? WideCharToMultiByte(CP_UTF8, 0, name, name_length, name_buffer.data(),
                                                static_cast<int>(name_buffer.size()), nullptr, nullptr)
                          : 0;
  return {reinterpret_cast<uintptr_t>(module), nt->OptionalHeader.SizeOfImage,
          std::string_view(name_buffer.data(), written > 0 ? static_cast<size_t>(written) : 0),
          ModuleFileVersion(module)};
}

bool ReportNote::Make(const wchar_t* path) {
  // Lets go of an earlier file first, so that its handle is not lost when file_ is set anew.
  Close();
  file_ = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file_ != INVALID_HANDLE_VALUE;
}

bool ReportNote::Write(std::string_view text) {
  if (file_ == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // A write that succeeds but stores fewer bytes than asked counts as failed.
  return WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
}

void ReportNote::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  // Marks the handle as gone, so that the destructor after a Close by hand does not close it
  // twice.
  file_ = INVALID_HANDLE_VALUE;
}

// WriteMiniDump casts DumpType's number straight to MINIDUMP_TYPE, so these constants must equal
// dbghelp's own; the build stops if they differ.
static_assert(kMiniDumpFilterMemory == MiniDumpFilterMemory && kMiniDumpFilterModulePaths == MiniDumpFilterModulePaths &&
              kMiniDumpWithThreadInfo == MiniDumpWithThreadInfo);

DumpOutcome WriteMiniDump(HMODULE dbghelp, ReportKind kind, HANDLE process, const wchar_t* path, DWORD thread_id,
                          EXCEPTION_POINTERS* exception, bool client_pointers) {
  if (dbghelp == nullptr) return DumpOutcome::NoDbghelp;
  const auto write = reinterpret_cast<decltype(&MiniDumpWriteDump)>(
      reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "MiniDumpWriteDump")));
  if (write == nullptr) return DumpOutcome::NoDbghelp;
  // The symbol handler, told to look at no module: Wine's dbghelp would
  // otherwise start one that reads every module's symbols first, seconds of
  // work. Windows' dump needs nothing of it.
  const auto initialise = reinterpret_cast<decltype(&SymInitializeW)>(
      reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "SymInitializeW")));
  const auto cleanup = reinterpret_cast<decltype(&SymCleanup)>(
      reinterpret_cast<void (*)()>(GetProcAddress(dbghelp, "SymCleanup")));
  // Remembered so that the cleanup below ends only a handler that was started here.
  const bool initialised = initialise != nullptr && initialise(process, nullptr, FALSE);
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  BOOL written = FALSE;
  if (file != INVALID_HANDLE_VALUE) {
    // Used only when there is an exception; without one, thread_id has no effect on the dump.
    MINIDUMP_EXCEPTION_INFORMATION info{thread_id, exception, client_pointers ? TRUE : FALSE};
    written = write(process, GetProcessId(process), file, static_cast<MINIDUMP_TYPE>(DumpType(kind)),
                    exception != nullptr ? &info : nullptr, nullptr, nullptr);
    CloseHandle(file);
    // Deleted only after the handle is closed: the file was opened with no sharing, so deleting it
    // earlier would fail.
    if (!written) DeleteFileW(path);
  }
  if (initialised && cleanup != nullptr) cleanup(process);
  return written ? DumpOutcome::Written : DumpOutcome::Failed;
}

bool RenameReportFile(const wchar_t* from, const wchar_t* to) {
  // Copying is not allowed by the flags, so both names must be on the same volume.
  return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void RemoveReportFile(const wchar_t* path) { DeleteFileW(path); }

namespace {

// The names of the files in folder that begin as reports do, finished or not.
std::vector<std::string> ReportFileNames(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = ReportFolderPath(folder) + L"\\" + Widen(kReportFilesBegin, CP_UTF8) + L"*";
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileW has already filled found with the first match, so it is used before the next is
  // asked for.
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(Narrow(found.cFileName, CP_UTF8));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

}  // namespace

void RemoveOlderReports(ReportKind kind, const std::wstring& folder) {
  const std::wstring in = ReportFolderPath(folder) + L"\\";
  // The names are gathered and the search closed before the first file is deleted. A file that
  // cannot be deleted is passed over.
  for (const std::string& name : ReportFilesToRemove(kind, ReportFileNames(folder))) {
    DeleteFileW((in + Widen(name, CP_UTF8)).c_str());
  }
}

std::optional<CrashReportFound> FindNewestCrashReport(const std::wstring& folder) {
  std::optional<CrashReportFound> newest;
  for (const std::string& name : ReportFileNames(folder)) {
    const auto time = ReportTime(ReportKind::Crash, name);
    // The search promises no order by time, so each note is compared with the newest so far; of
    // two with the same time the first met stays.
    if (!time || !name.ends_with(kCrashNoteExtension) || (newest && newest->time >= *time)) continue;
    newest = CrashReportFound{LogPath(folder) + "\\" + name, *time};
  }
  return newest;
}
