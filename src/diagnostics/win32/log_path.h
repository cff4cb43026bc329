#pragma once
// Paths in the diagnostics log, in UTF-8, with this user's folders written
// as %LOCALAPPDATA% and %USERPROFILE% (PathForLog).

#include <string>

[[nodiscard]] std::string LogPath(const std::wstring& path);
