#pragma once
// The data folder's choice and the marker on the real file system. Paths
// of any length: past the classic limits they go to Windows after \\?\.

#include <string>
#include <string_view>
#include <vector>

#include "settings/data_folder.h"

class Win32DataFiles : public DataFiles {
 public:
  [[nodiscard]] std::wstring KnownLocalAppData() override;
  [[nodiscard]] std::wstring LocalAppDataVariable() override;
  [[nodiscard]] std::wstring FinalPath(const std::wstring& folder) override;
  [[nodiscard]] std::vector<std::wstring> Subfolders(const std::wstring& folder) override;
  [[nodiscard]] bool NetworkDrive(wchar_t letter) override;
  [[nodiscard]] bool FileExists(const std::wstring& file) override;
  [[nodiscard]] std::optional<uint64_t> WriteTime(const std::wstring& file) override;
  [[nodiscard]] bool OpensForWriting(const std::wstring& file) override;
  [[nodiscard]] Made MakeAndRemove(const std::wstring& file) override;
  [[nodiscard]] bool MakeFolder(const std::wstring& folder) override;
  [[nodiscard]] bool CopyReplacing(const std::wstring& from, const std::wstring& to) override;
  [[nodiscard]] Made MoveNew(const std::wstring& from, const std::wstring& to) override;
  [[nodiscard]] Made MakeNew(const std::wstring& file, std::string_view text) override;
  [[nodiscard]] bool Touch(const std::wstring& file) override;
  void RemoveFile(const std::wstring& file) override;
  [[nodiscard]] std::optional<std::string> ReadWhole(const std::wstring& file) override;
  [[nodiscard]] bool WriteWhole(const std::wstring& file, std::string_view text) override;
  [[nodiscard]] bool ReplaceWith(const std::wstring& file, const std::wstring& replacement) override;
  [[nodiscard]] bool Overwrite(const std::wstring& file, std::string_view text) override;
};

// This run's choice, for this user and this program's folder.
[[nodiscard]] DataLocation DataFolder();
