#pragma once
// What frmMain needs from the world: its own window, and the process and its
// folder. (The overlay form's side is OverlayForm, declared with the form.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/crash_report.h"
#include "ui/twip_window.h"

// The panel's top-level window.
class PanelWindow : public TwipWindow {
 public:
  [[nodiscard]] virtual std::string Caption() const = 0;
  virtual void SetCaption(std::string_view caption) = 0;
  // Gives the keyboard focus to the panel.
  virtual void SetFocus() = 0;
  // Back to the normal window state when minimised or maximised, without
  // activating the panel.
  virtual void RestoreWindowState() = 0;
  // In front of the other programs' windows, without activating the panel:
  // the keyboard stays where it is.
  virtual void BringToFront() = 0;
};

struct ProgramVersion {
  int major = 0;
  int minor = 0;
  int revision = 0;
};

enum class MessageAnswer { Yes, No };

enum class InstallationLock : uint8_t {
  Taken,          // no other copy of this installation runs in this session
  Abandoned,      // taken over from a copy that ended without letting it go
  HeldByAnother,  // another copy runs
  Unavailable,    // the system made no lock: the marker alone tells
};

enum class MarkerMade : uint8_t {
  Yes,
  MadeMeanwhile,  // another start made one since this start looked
  No,             // it has no place, or could not be written
};

// The process, its folder and its messages.
class PanelPlatform {
 public:
  virtual ~PanelPlatform() = default;
  [[nodiscard]] virtual ProgramVersion Version() const = 0;
  // The lock that a running copy of this installation holds for its whole
  // run, however its path was spelled; taken now unless another holds it.
  [[nodiscard]] virtual InstallationLock LockInstallation() = 0;
  // The marker file that warns a second start. Made beside the settings or
  // in a folder of the user's own, never over one that is there.
  [[nodiscard]] virtual bool MarkerExists() const = 0;
  [[nodiscard]] virtual MarkerMade CreateMarker() = 0;
  // The marker of a start answered Yes goes on as this run's: dated to now,
  // or made when none is there.
  virtual void AdoptMarker() = 0;
  virtual void DeleteMarker() = 0;
  // When the marker was written, on the local clock; nullopt without one.
  [[nodiscard]] virtual std::optional<WallTime> MarkerWritten() const = 0;
  // A note, left where the marker goes, that the settings could not be
  // saved at exit: for the next start, which tells the clinician. It holds
  // nothing of the settings or the user; when it was written tells when.
  virtual void LeaveUnsavedNote() = 0;
  // When the note was left, on the local clock; nullopt for none.
  [[nodiscard]] virtual std::optional<WallTime> UnsavedNoteWritten() const = 0;
  virtual void RemoveUnsavedNote() = 0;
  // The newest crash report, beside the settings or in %TEMP%; nullopt for none.
  [[nodiscard]] virtual std::optional<CrashReportFound> NewestCrashReport() const = 0;
  // Modal boxes with the program's title, shown before the panel is visible.
  [[nodiscard]] virtual MessageAnswer AskYesNo(std::string_view text) = 0;
  virtual void ShowStop(std::string_view text) = 0;
  [[nodiscard]] virtual bool IsWindowsNT6() const = 0;
  // Ends the process at once; returns only from a fake.
  virtual void EndProcess(int exit_code) = 0;
};
