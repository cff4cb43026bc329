#pragma once
// The data folder's choice and the marker on the real file system. Paths
// of any length: past the classic limits they go to Windows after \\?\.

#include <string>
#include <string_view>

#include "settings/data_folder.h"

class Win32DataFiles final : public DataFiles {
 public:
  [[nodiscard]] bool FileExists(const std::wstring& file) override;
  [[nodiscard]] bool OpensForWriting(const std::wstring& file) override;
  [[nodiscard]] Made MakeAndRemove(const std::wstring& file) override;
  [[nodiscard]] bool MakeFolder(const std::wstring& folder) override;
  [[nodiscard]] bool CopyNew(const std::wstring& from, const std::wstring& to) override;
  [[nodiscard]] bool MakeFile(const std::wstring& file, std::string_view text) override;
  void RemoveFile(const std::wstring& file) override;
};

// This run's choice, for this user and this program's folder.
[[nodiscard]] DataLocation DataFolder();
