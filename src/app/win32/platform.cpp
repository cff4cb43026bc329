#include "app/win32/platform.h"

#include <cstring>
#include <string>

#include "app/frm_main.h"
#include "audio/win32/windows_version.h"

Win32PanelPlatform::Win32PanelPlatform(ComApartment& com, const DataLocation& data)
    : com_(com), marker_(files_, data) {}

ProgramVersion Win32PanelPlatform::Version() const {
  // One source of truth: the exe's own version resource, as loaded with it
  // (no file to read again, no version.dll). VS_VERSIONINFO: three WORDs, the
  // key L"VS_VERSION_INFO", padding to 32 bits, then VS_FIXEDFILEINFO.
  constexpr DWORD kFixedInfoOffset = 40;
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  if (found == nullptr || SizeofResource(nullptr, found) < kFixedInfoOffset + sizeof(VS_FIXEDFILEINFO)) return {};
  const auto* block = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, found)));
  if (block == nullptr) return {};
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, block + kFixedInfoOffset, sizeof(info));
  if (info.dwSignature != VS_FFI_SIGNATURE) return {};
  return {static_cast<int>(HIWORD(info.dwFileVersionMS)), static_cast<int>(LOWORD(info.dwFileVersionMS)),
          static_cast<int>(HIWORD(info.dwFileVersionLS))};
}

bool Win32PanelPlatform::MarkerExists() const {
  return marker_.Exists();
}

bool Win32PanelPlatform::CreateMarker() {
  return marker_.Make(std::string(kMarkerText) + "\r\n");
}

void Win32PanelPlatform::DeleteMarker() {
  marker_.Remove();
}

MessageAnswer Win32PanelPlatform::AskYesNo(std::string_view text) {
  const std::string t(text);
  const int answer = MessageBoxA(nullptr, t.c_str(), std::string(kMessageTitle).c_str(), MB_YESNO);
  return answer == IDNO ? MessageAnswer::No : MessageAnswer::Yes;
}

void Win32PanelPlatform::ShowStop(std::string_view text) {
  const std::string t(text);
  MessageBoxA(nullptr, t.c_str(), std::string(kMessageTitle).c_str(), MB_OK | MB_ICONERROR);
}

bool Win32PanelPlatform::IsWindowsNT6() const {
  return ::IsWindowsNT6();
}

void Win32PanelPlatform::EndProcess(int exit_code) {
  if (before_com_ends_) before_com_ends_();
  com_.Uninitialize();
  ExitProcess(static_cast<UINT>(exit_code));
}
