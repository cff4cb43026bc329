// Holds the user guide's legend of the log to what the program writes:
// every distinct line of the logs given (those the end-to-end tests left)
// must be one the legend describes. Prints each line it does not, and
// exits non-zero then.
//
//   log_legend_check GUIDE FOLDER

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "log_legend.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: log_legend_check GUIDE FOLDER\n";
    return 2;
  }
  std::ifstream guide_file(argv[1], std::ios::binary);
  std::stringstream guide;
  guide << guide_file.rdbuf();
  const std::vector<std::string> entries = log_legend::Entries(guide.str());
  if (entries.empty()) {
    std::cerr << "the guide has no legend of the log\n";
    return 1;
  }
  std::set<std::string> missing;
  size_t logs = 0, lines = 0;
  for (const auto& file : std::filesystem::directory_iterator(argv[2])) {
    if (file.path().extension() != ".log") continue;
    ++logs;
    std::ifstream log(file.path(), std::ios::binary);
    for (std::string line; std::getline(log, line);) {
      const std::string event(log_legend::Event(line));
      if (event.empty()) continue;
      ++lines;
      bool described = false;
      for (const std::string& entry : entries) {
        if (log_legend::Matches(entry, event)) {
          described = true;
          break;
        }
      }
      if (!described) missing.insert(event);
    }
  }
  std::cout << logs << " logs, " << lines << " lines, " << entries.size() << " entries in the legend\n";
  for (const std::string& line : missing) std::cout << "not in the legend: " << line << "\n";
  return missing.empty() && logs > 0 ? 0 : 1;
}
