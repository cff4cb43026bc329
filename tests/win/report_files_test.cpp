// A report's files on the real file system: renamed into place, listed,
// and the older ones and the unfinished ones removed, in a folder past
// MAX_PATH named in scripts the ANSI code page cannot spell.

#include "diagnostics/win32/crash_report_files.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

// The C runtime's file calls stop at MAX_PATH: these take the extended form.
std::set<std::string> Names(const std::wstring& in) {
  std::set<std::string> names;
  WIN32_FIND_DATAW found;
  // The folder has to end in a backslash, so that the added star lists what is in it.
  HANDLE find = FindFirstFileW((in + L"*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = found.cFileName;
    // Narrowing one character at a time keeps only ASCII names intact. The report files have such
    // names; the Cyrillic and Chinese ones belong to the folders above them.
    if (name != L"." && name != L"..") names.insert(std::string(name.begin(), name.end()));
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

void Put(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed assertion leaves only this helper, and the test that called it goes on.
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

std::string Got(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // A missing file gives a text of its own, so that it is not taken for an empty one.
  if (file == INVALID_HANDLE_VALUE) return "(none)";
  char text[64];
  DWORD read = 0;
  ReadFile(file, text, sizeof text, &read, nullptr);
  CloseHandle(file);
  return std::string(text, read);
}

TEST(ReportFiles, AreRenamedIntoPlaceListedAndTheOlderAndUnfinishedRemoved) {
  std::random_device random;
  const fs::path root = fs::temp_directory_path() / (L"lumaveil-reports-" + std::to_wstring(random()));
  // Each round adds 10 characters to a name that stands twice in the path, so the path grows by 20
  // until it reaches MAX_PATH. Splitting it over two levels keeps each name below the limit for a
  // single component.
  std::wstring name = L"Отчёты 报告";
  while ((root / name / name).wstring().size() < MAX_PATH) name += L" Отчёты 报告";
  const std::wstring folder = (root / name / name).wstring();
  const std::wstring in = ReportFolderPath(folder) + L"\\";
  ASSERT_TRUE(in.starts_with(L"\\\\?\\"));
  // CreateDirectoryW makes one level at a time, so parents come first.
  for (const std::wstring& made : {root.wstring(), (root / name).wstring(), folder}) {
    ASSERT_TRUE(CreateDirectoryW(ReportFolderPath(made).c_str(), nullptr));
  }
  for (const wchar_t* file : {L"lumaveil-crash-20261213-090000.txt", L"lumaveil-crash-20261213-090000.dmp",
                              L"lumaveil-crash-20261214-090000.txt", L"lumaveil-crash-20261215-090000.txt",
                              L"lumaveil-unfinished-crash-20261215-120000.dmp",
                              L"lumaveil-unfinished-crash-20261216-171153.txt", L"lumaveil-hang-20261201-090000.txt",
                              L"lumaveil.ini"}) {
    Put(in + file, "x");
  }
  // A report's file put in place over one of that name.
  Put(in + L"lumaveil-crash-20261216-171153.txt", "an older copy");
  ASSERT_TRUE(RenameReportFile((in + L"lumaveil-unfinished-crash-20261216-171153.txt").c_str(),
                               (in + L"lumaveil-crash-20261216-171153.txt").c_str()));
  // The content tells the files apart: "x" came from the unfinished one.
  EXPECT_EQ(Got(in + L"lumaveil-crash-20261216-171153.txt"), "x");
  // The first rename moved the source away, so a second has nothing to rename.
  EXPECT_FALSE(RenameReportFile((in + L"lumaveil-unfinished-crash-20261216-171153.txt").c_str(),
                                (in + L"lumaveil-crash-20261216-171153.txt").c_str()));
  Put(in + L"lumaveil-unfinished-crash-20261216-171153.dmp", "x");
  RemoveReportFile((in + L"lumaveil-unfinished-crash-20261216-171153.dmp").c_str());

  // Four finished crash reports are there by now, from the 13th to the 16th. The newest three
  // stay, the 13th goes with both its files, and so does the unfinished dump of the 15th. The hang
  // report is older than these but of another kind, so it stays.
  RemoveOlderReports(ReportKind::Crash, folder);
  EXPECT_EQ(Names(in), (std::set<std::string>{"lumaveil-crash-20261214-090000.txt",
                                              "lumaveil-crash-20261215-090000.txt",
                                              "lumaveil-crash-20261216-171153.txt",
                                              "lumaveil-hang-20261201-090000.txt", "lumaveil.ini"}));
  const std::optional<CrashReportFound> newest = FindNewestCrashReport(folder);
  ASSERT_TRUE(newest.has_value());
  EXPECT_TRUE(newest->note_path.ends_with("\\lumaveil-crash-20261216-171153.txt")) << newest->note_path;
  // The time matches the name, 20261216-171153, and not the moment the test wrote the file.
  EXPECT_EQ(newest->time, (WallTime{2026, 12, 16, 17, 11, 53}));

  for (const std::string& left : Names(in)) DeleteFileW((in + std::wstring(left.begin(), left.end())).c_str());
  // Innermost first, since a folder must be empty to be removed.
  for (const std::wstring& made : {folder, (root / name).wstring(), root.wstring()}) {
    RemoveDirectoryW(ReportFolderPath(made).c_str());
  }
}

}  // namespace
