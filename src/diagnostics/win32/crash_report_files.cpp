#include "diagnostics/win32/crash_report_files.h"

#include <dbghelp.h>

#include <vector>

#include "win32/module_version.h"
#include "win32/text_code_page.h"

FaultModule FindFaultModule(uint64_t address, std::span<char> name_buffer) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<const wchar_t*>(static_cast<uintptr_t>(address)), &module)) {
    return {};
  }
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
  const wchar_t* name = path;
  for (DWORD i = 0; i < length; ++i) {
    if (path[i] == L'\\' || path[i] == L'/') name = path + i + 1;
  }
  const int name_length = static_cast<int>(path + length - name);
  const int written = name_length > 0 && !name_buffer.empty()
                          ? WideCharToMultiByte(CP_UTF8, 0, name, name_length, name_buffer.data(),
                                                static_cast<int>(name_buffer.size()), nullptr, nullptr)
                          : 0;
  // A module whose name cannot be had is still named: "?" plus the offset
  // tells support more than no module at all.
  const std::string_view shown = written > 0 ? std::string_view(name_buffer.data(), static_cast<size_t>(written))
                                             : std::string_view("?");
  return {shown, address - reinterpret_cast<uintptr_t>(module), ModuleFileVersion(module)};
}

bool WriteReportNote(const wchar_t* path, std::string_view text) {
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return ok != FALSE;
}

bool WriteMiniDump(const wchar_t* path, const wchar_t* dbghelp, EXCEPTION_POINTERS* exception, DWORD thread_id) {
  HMODULE library = *dbghelp != L'\0' ? LoadLibraryW(dbghelp) : nullptr;
  if (library == nullptr) return false;
  const auto write = reinterpret_cast<decltype(&MiniDumpWriteDump)>(
      reinterpret_cast<void (*)()>(GetProcAddress(library, "MiniDumpWriteDump")));
  if (write == nullptr) return false;
  // The symbol handler, told to look at no module: Wine's dbghelp would
  // otherwise start one that reads every module's symbols first, seconds of
  // work. Windows' dump needs nothing of it.
  if (const auto initialise = reinterpret_cast<decltype(&SymInitializeW)>(
          reinterpret_cast<void (*)()>(GetProcAddress(library, "SymInitializeW")))) {
    (void)initialise(GetCurrentProcess(), nullptr, FALSE);
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  MINIDUMP_EXCEPTION_INFORMATION info{thread_id, exception, FALSE};
  const BOOL written = write(GetCurrentProcess(), GetCurrentProcessId(), file,
                             static_cast<MINIDUMP_TYPE>(MiniDumpNormal | MiniDumpWithThreadInfo), &info, nullptr,
                             nullptr);
  CloseHandle(file);
  if (!written) DeleteFileW(path);
  return written != FALSE;
}

namespace {

// The names of the files in folder that begin as reports' do.
std::vector<std::string> ReportFileNames(const std::wstring& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const std::wstring pattern = folder + L"\\" + Widen(kCrashReportPrefix, CP_UTF8) + L"*";
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(Narrow(found.cFileName, CP_UTF8));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

}  // namespace

void RemoveOlderCrashReports(const std::wstring& folder) {
  for (const std::string& name : CrashReportFilesToRemove(ReportFileNames(folder))) {
    DeleteFileW((folder + L"\\" + Widen(name, CP_UTF8)).c_str());
  }
}

std::optional<CrashReportFound> FindNewestCrashReport(const std::wstring& folder) {
  std::optional<CrashReportFound> newest;
  for (const std::string& name : ReportFileNames(folder)) {
    const auto time = CrashReportTime(name);
    if (!time || !name.ends_with(kCrashNoteExtension) || (newest && newest->time >= *time)) continue;
    newest = CrashReportFound{Narrow(folder, CP_UTF8) + "\\" + name, *time};
  }
  return newest;
}
