/*
 * Both conversions call the Windows function twice: without a buffer to learn the size, then to
 * fill a string of that size.
 */
#include "win32/text_code_page.h"

#include <windows.h>

std::string Narrow(std::wstring_view text, unsigned code_page) {
  // The Windows functions fail on a length of 0.
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(code_page, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(code_page, 0, text.data(), length, narrow.data(), size, nullptr, nullptr);
  return narrow;
}

std::wstring Widen(std::string_view text, unsigned code_page) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // The explicit length means no terminating null is counted; a size of 0, on failure, gives an
  // empty string.
  const int size = MultiByteToWideChar(code_page, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(code_page, 0, text.data(), length, wide.data(), size);
  return wide;
}
