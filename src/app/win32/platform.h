#pragma once
// The process side of the panel: the program's folder, its marker file, its
// message boxes and its version resource.

#include <windows.h>

#include <string>

#include "app/panel_ports.h"
#include "app/win32/com_apartment.h"

class Win32PanelPlatform final : public PanelPlatform {
 public:
  // The marker lives in data_folder.
  Win32PanelPlatform(ComApartment& com, const std::wstring& data_folder);

  [[nodiscard]] ProgramVersion Version() const override;
  [[nodiscard]] bool MarkerExists() const override;
  void CreateMarker() override;
  void DeleteMarker() override;
  [[nodiscard]] MessageAnswer AskYesNo(std::string_view text) override;
  void ShowStop(std::string_view text) override;
  [[nodiscard]] bool IsWindowsNT6() const override;
  void EndProcess(int exit_code) override;

 private:
  ComApartment& com_;  // ended with the process
  std::wstring marker_path_;
};
