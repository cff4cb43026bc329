// The settings fuzzer's dictionary against the program: every key of both
// sections and the byte-order mark that start-up removes, so that the
// fuzzer reaches all of them quickly, also once a key is added.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "settings/data_folder.h"
#include "settings/options.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The words of a libFuzzer dictionary: each quoted text, its escapes read.
std::set<std::string> Words(const char* path) {
  std::set<std::string> words;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);) {
    const size_t open = line.find('"');
    if (line.starts_with('#') || open == std::string::npos) continue;
    std::string word;
    for (size_t i = open + 1; i < line.size() && line[i] != '"'; ++i) {
      if (line[i] != '\\' || i + 1 >= line.size()) {
        word += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < line.size()) {
        word += static_cast<char>(HexDigit(line[i + 2]) * 16 + HexDigit(line[i + 3]));
        i += 3;
      } else {
        word += line[++i];
      }
    }
    words.insert(word);
  }
  return words;
}

TEST(FuzzDictionary, HoldsEveryKeyOfBothSectionsAndTheByteOrderMark) {
  const std::set<std::string> words = Words(LUMAVEIL_FUZZ_DICTIONARY);
  ASSERT_FALSE(words.empty()) << LUMAVEIL_FUZZ_DICTIONARY;
  for (const SettingText& setting : SettingTexts(OptionsRecord{})) {
    EXPECT_TRUE(words.contains(std::string(setting.key) + "=")) << setting.section << ", " << setting.key;
  }
  for (std::string_view section : {kSettingsSection, kExtrasSection}) {
    EXPECT_TRUE(words.contains("[" + std::string(section) + "]")) << section;
  }
  EXPECT_TRUE(words.contains(std::string(kUtf8ByteOrderMark)));
}

}  // namespace
