#pragma once
// Text between the system's UTF-16 and the byte texts of files: the ANSI
// code page (CP_ACP) of the settings file, UTF-8 (CP_UTF8) of the log.

#include <string>
#include <string_view>

[[nodiscard]] std::string Narrow(std::wstring_view text, unsigned code_page);
[[nodiscard]] std::wstring Widen(std::string_view text, unsigned code_page);
