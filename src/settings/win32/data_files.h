#pragma once
// The data folder's choice on the real file system.

#include <string>

#include "settings/data_folder.h"

class Win32DataFiles final : public DataFiles {
 public:
  [[nodiscard]] bool FileExists(const std::wstring& file) override;
  [[nodiscard]] bool OpensForWriting(const std::wstring& file) override;
  [[nodiscard]] Made MakeAndRemove(const std::wstring& file) override;
  [[nodiscard]] bool MakeFolder(const std::wstring& folder) override;
  [[nodiscard]] bool CopyNew(const std::wstring& from, const std::wstring& to) override;
};

// This run's choice, for this user and this program's folder.
[[nodiscard]] DataLocation DataFolder();
