/*
 * Backs settings tests with one map keyed by section and key, so a value written is found by the
 * next read. Interface calls are also logged in order, Extras apart from all other sections, while
 * Put and Get touch the map alone.
 */
#pragma once
// An in-memory settings file: records what was asked, and can refuse writes.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "settings/options.h"

using Entries = std::vector<std::pair<std::string, std::string>>;

class FakeSettingsFile final : public SettingsFile {
 public:
  explicit FakeSettingsFile(const Entries& general = {}) {
    // A key listed twice keeps its last value.
    for (const auto& [key, value] : general) values_[{"General", key}] = value;
  }

  // Logs the caller's default text, not the value returned, even when a stored value is found.
  std::string ReadIniValue(std::string_view section, std::string_view key,
                           std::string_view default_text) override {
    (section == "Extras" ? extras_reads : reads).emplace_back(std::string(key), std::string(default_text));
    const auto found = values_.find({std::string(section), std::string(key)});
    return found == values_.end() ? std::string(default_text) : found->second;
  }

  bool WriteIniValue(std::string_view section, std::string_view key,
                     std::string_view value) override {
    // Matched by key alone, whatever the section. Returning first means a refused write leaves no
    // log entry, no event and the old value.
    if (failing.contains(std::string(key))) return false;
    (section == "Extras" ? extras_writes : writes).emplace_back(std::string(key), std::string(value));
    if (events != nullptr) events->push_back("Write " + std::string(key));
    values_[{std::string(section), std::string(key)}] = std::string(value);
    return true;
  }

  void Put(const std::string& section, const std::string& key, const std::string& value) {
    values_[{section, key}] = value;
  }
  [[nodiscard]] std::optional<std::string> Get(const std::string& section, const std::string& key) const {
    const auto found = values_.find({section, key});
    // An empty optional means the key is absent; a stored empty text still comes back as a value.
    return found == values_.end() ? std::nullopt : std::optional(found->second);
  }

  Entries reads;   // key, default text: of section General
  Entries writes;  // key, value: of section General
  Entries extras_reads, extras_writes;  // of section Extras
  std::set<std::string> failing;
  std::vector<std::string>* events = nullptr;  // not owned: a test's shared log

 private:
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

