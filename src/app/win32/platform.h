#pragma once
// The process side of the panel: its marker file, its message boxes and its
// version resource.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/panel_ports.h"
#include "app/win32/com_apartment.h"
#include "settings/win32/data_files.h"
#include "win32/unique_handle.h"

class Win32PanelPlatform final : public PanelPlatform {
 public:
  // The marker goes where the data folder's choice put it.
  Win32PanelPlatform(ComApartment& com, const DataLocation& data);

  [[nodiscard]] ProgramVersion Version() const override;
  [[nodiscard]] InstallationLock LockInstallation() override;
  [[nodiscard]] bool MarkerExists() const override;
  [[nodiscard]] MarkerMade CreateMarker() override;
  void AdoptMarker() override;
  void DeleteMarker() override;
  [[nodiscard]] std::optional<WallTime> MarkerWritten() const override;
  void LeaveUnsavedNote() override;
  [[nodiscard]] std::optional<WallTime> UnsavedNoteWritten() const override;
  void RemoveUnsavedNote() override;
  [[nodiscard]] std::optional<CrashReportFound> NewestCrashReport() const override;
  [[nodiscard]] MessageAnswer AskYesNo(std::string_view text) override;
  void ShowStop(std::string_view text) override;
  [[nodiscard]] bool IsWindowsNT6() const override;
  void EndProcess(int exit_code) override;

  // What EndProcess runs just before COM ends: the release of what the run
  // keeps of it.
  void BeforeComEnds(std::function<void()> release) { before_com_ends_ = std::move(release); }
  // What EndProcess runs first: closes the host to further calls, and says
  // whether one is still under way.
  void ClosesHostAtEnd(std::function<bool()> close_host) { close_host_ = std::move(close_host); }

 private:
  ComApartment& com_;  // ended with the process
  std::function<void()> before_com_ends_;
  std::function<bool()> close_host_;
  std::wstring data_folder_;  // the settings', where a fault's report goes
  std::wstring lock_name_;
  // Held by the UI thread until the process ends, which lets it go.
  UniqueHandle lock_;
  Win32DataFiles files_;
  InstallationMarker marker_;
  InstallationMarker unsaved_;  // the note of settings not saved at exit
};
