/*
 * Binds the log's sink to one path, passed through ExtendedLengthPath on each call, and picks the
 * folder for it.
 */
#include "diagnostics/log_file.h"

#include "settings/data_folder.h"

uint64_t LogFile::Size() { return files_.Size(ExtendedLengthPath(path_)); }

void LogFile::Append(std::string_view text) {
  (void)files_.Append(ExtendedLengthPath(path_), text);  // the log must never stop the program
}

bool LogFile::Roll() { return files_.Replace(ExtendedLengthPath(path_), ExtendedLengthPath(path_ + L".old")); }

std::wstring LogFilePath(LogFiles& files, const std::wstring& data_folder, const std::wstring& temp_folder) {
  const std::wstring beside = data_folder + L"\\" + kLogFileName;
  // Appending nothing is the test: the file is really opened there, and stays if made.
  if (files.Append(ExtendedLengthPath(beside), {})) return beside;
  return temp_folder + L"\\" + kLogFileName;
}
