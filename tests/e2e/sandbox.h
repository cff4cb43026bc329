#pragma once
// A folder of its own holding lumaveil.exe and the simulated host, where one
// run of the program can be started and its files looked at.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

class Sandbox {
 public:
  // name: the start of the folder's name, in any script. program: the
  // build copied in as lumaveil.exe.
  explicit Sandbox(const std::wstring& name = L"lumaveil-e2e", const std::wstring& program = L"lumaveil.exe");
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;
  ~Sandbox();

  void Write(const std::wstring& name, const std::string& content) const;
  [[nodiscard]] std::optional<std::string> Read(const std::wstring& name) const;
  [[nodiscard]] bool Exists(const std::wstring& name) const;
  void Remove(const std::wstring& name) const;
  [[nodiscard]] std::wstring Path(const std::wstring& name) const { return folder_ + L"\\" + name; }
  // Hands the simulated host its control file (script lines that override
  // its session), replacing it whole so it is never read half written.
  void SteerHost(const std::string& lines) const;

  // Starts lumaveil.exe from the folder, with arguments after its name;
  // false when it could not be started.
  [[nodiscard]] bool Launch(const std::wstring& arguments = L"");
  [[nodiscard]] DWORD ProcessId() const { return process_id_; }
  // The exit code, or nullopt when the program is still running after timeout_ms.
  [[nodiscard]] std::optional<DWORD> WaitForExit(DWORD timeout_ms) const;

 private:
  std::wstring folder_;
  HANDLE process_ = nullptr;
  DWORD process_id_ = 0;
};

// The keys of a section, in file order.
[[nodiscard]] std::vector<std::string> IniKeys(const std::string& text, const std::string& section);
