#pragma once
// Where the program keeps its files: beside the exe, as a portable program
// does, when that folder can be written; otherwise (an installation into
// Program Files, say) in the user's own %LOCALAPPDATA%\Lumaveil, which starts
// from the program folder's settings, an administrator's defaults.

#include <string>

inline constexpr wchar_t kSettingsFileName[] = L"lumaveil.ini";
inline constexpr wchar_t kMarkerFileName[] = L"lumaveil.pid";

// Chosen once per run; no trailing backslash.
[[nodiscard]] std::wstring DataFolder();

// Whether a file can be made in the folder (made and removed again).
[[nodiscard]] bool CanWriteFolder(const std::wstring& folder);

// root\Lumaveil, made when missing; when it holds no settings file yet, the
// program folder's one is copied in, writable. Empty when it cannot be made.
[[nodiscard]] std::wstring PerUserFolder(const std::wstring& program_folder, const std::wstring& root);
