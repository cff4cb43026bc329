/*
 * Follows an OptionsRecord through a settings file: LoadOptions parses texts into a record,
 * ClampOptions brings levels and switches into range, and SaveOptions formats the record back to
 * text. FakeSettingsFile keeps entries by section and key and records reads and writes in order,
 * so whole call lists can be compared. Loading does not clamp levels, which is why a VolumeInhibit
 * of 40000 survives a load and a save. The number helpers have tables of their own for rounding,
 * range ends and malformed text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/number_text.h"
#include "settings/options.h"
#include "fake_settings_file.h"
#include "settings_fixtures.h"

namespace {

using Edit = void (*)(OptionsRecord&);

// --- Reading -----------------------------------------------------------------

TEST(SettingsLoad, FileContentsGiveRecord) {
  // An absent key loads as its default, but a key whose text is rejected leaves its field alone,
  // which in a zero-filled record means 0. So OpacityInhibit "full" has to be expected as 0, its
  // default being 100, while Left "0x10" needs no mention because its default is 0 as well.
  struct Case {
    const char* what;
    Entries file;
    // The decimal separator handed to LoadOptions. With "." the text "2.5" loads as 2 and "2,5" is
    // rejected; with "," it is the other way round.
    const char* separator;
    Edit expected;  // applied to the defaults
  } const cases[] = {
      {"empty file gives defaults", {}, ".", [](OptionsRecord&) {}},
      {"saved form and bare digits alike",
       {{"Top", " 5"}, {"Left", "5"}, {"AutoFade", " 0"}},
       ".",
       [](OptionsRecord& r) { r.Top = 5, r.Left = 5, r.AutoFade = 0; }},
      {"blanks around are ignored",
       {{"Width", " \t 7\t "}, {"Height", "\t-8 "}},
       ".",
       [](OptionsRecord& r) { r.Width = 7, r.Height = -8; }},
      {"empty value keeps the zero of the fresh record",
       {{"UpdateFrequency", ""}, {"AudioActive", ""}},
       ".",
       [](OptionsRecord& r) { r.UpdateFrequency = 0, r.AudioActive = 0; }},
      {"a word keeps the field, the others still load",
       {{"OpacityInhibit", "full"}, {"VideoActive", "0"}, {"Top", "1e3"}, {"Left", "0x10"},
        {"Width", "1 000"}, {"CPTop", "12"}},
       ".",
       [](OptionsRecord& r) { r.OpacityInhibit = 0, r.VideoActive = 0, r.CPTop = 12; }},
      {"40000 fits the 32-bit VolumeInhibit only",
       {{"VolumeInhibit", "40000"}, {"OpacityInhibit", "40000"}},
       ".",
       [](OptionsRecord& r) { r.VolumeInhibit = 40000, r.OpacityInhibit = 0; }},
      {"16-bit edges",
       {{"Top", "-32768"}, {"Left", "32767"}, {"Height", "32768"}, {"Width", "-32769"}},
       ".",
       [](OptionsRecord& r) { r.Top = -32768, r.Left = 32767; }},
      {"32-bit edges",
       {{"VolumeInhibit", "-2147483648"}, {"VolumeMaximum", "2147483648"}},
       ".",
       [](OptionsRecord& r) { r.VolumeInhibit = INT32_MIN, r.VolumeMaximum = 0; }},
      {"halves to even with '.'",
       {{"Top", "2.5"}, {"Left", "3.5"}, {"CPTop", "-2.5"}, {"CPLeft", "2,5"}},
       ".",
       [](OptionsRecord& r) { r.Top = 2, r.Left = 4, r.CPTop = -2; }},
      {"halves to even with ','",
       {{"Top", "2,5"}, {"Left", "3,5"}, {"CPTop", "-3,5"}, {"CPLeft", "2.5"}},
       ",",
       [](OptionsRecord& r) { r.Top = 2, r.Left = 4, r.CPTop = -4; }},
      {"TestMode is read",
       {{"TestMode", "1"}},
       ".",
       [](OptionsRecord& r) { r.TestMode = 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSettingsFile file(c.file);
    OptionsRecord loaded;  // zero-filled, as at process start
    LoadOptions(loaded, file, c.separator);
    OptionsRecord expected = DefaultOptions();
    c.expected(expected);
    EXPECT_EQ(loaded, expected);
  }
}

// file.reads pairs a key with the default text LoadOptions passes for it, so a changed default or
// a swapped key fails here. The load order is not the save order: VideoActive is read before
// AudioActive but written after it. Values that LoadOptions takes from the Extras section do not
// appear in this list.
TEST(SettingsLoad, ReadsTwentyThreeKeysInOrderWithTheirDefaults) {
  FakeSettingsFile file;
  OptionsRecord loaded;
  LoadOptions(loaded, file, ".");
  const Entries expected = {
      {"VideoActive", "1"},         {"AudioActive", "1"},       {"UpdateFrequency", "100"},
      {"VolumeInhibit", "0"},       {"OpacityInhibit", "100"},  {"AutoFade", "1"},
      {"TestMode", "0"},            {"ProgressiveFeedback", "0"}, {"InvertSound", "0"},
      {"DisplayStatistics", "0"},   {"OneSD", "0"},             {"Top", "0"},
      {"Left", "0"},                {"Height", "0"},            {"Width", "0"},
      {"CPTop", "0"},               {"CPLeft", "0"},            {"CPHeight", "0"},
      {"CPWidth", "0"},             {"VolumeMaximum", "100"},   {"OpacityMinimum", "0"},
      {"InitialiseLumaveilToMinimumOpacity", "0"},              {"PELOXActive", "0"},
  };
  EXPECT_EQ(file.reads, expected);
}

TEST(SettingsLoad, OtherSectionsAreNotRead) {
  FakeSettingsFile file;
  file.Put("Other", "Top", "77");
  OptionsRecord loaded;
  LoadOptions(loaded, file, ".");
  EXPECT_EQ(loaded, DefaultOptions());
}

TEST(SettingsLoad, FailingKeyLeavesFieldAsItWas) {
  // "x" is no number and 99999 exceeds the 16-bit Width, which makes the count of 2. Left is read
  // after Top and still loads, so one failure does not end the load.
  FakeSettingsFile file({{"Top", "x"}, {"Left", "-3"}, {"Width", "99999"}});
  OptionsRecord loaded;
  loaded.Top = 99;  // not the first load: the old value stays
  EXPECT_EQ(LoadOptions(loaded, file, "."), 2) << "the keys that could not be taken are counted";
  EXPECT_EQ(loaded.Top, 99);
  EXPECT_EQ(loaded.Left, -3);
}

// --- Writing -----------------------------------------------------------------

TEST(SettingsSave, RecordGivesFile) {
  struct Case {
    const char* what;
    OptionsRecord record;
    Entries expected;
  };
  OptionsRecord with_test_mode = VariedOptions();
  with_test_mode.TestMode = 1;
  with_test_mode.UseEndpointVolume = -1;
  // A number of zero or more carries a blank where a minus sign would stand, hence " 250" but
  // "-120". The 40000 shows that VolumeInhibit is written at its full 32-bit width; cut to 16 bits
  // it would come out as -25536.
  const Entries varied_file = {
      {"AudioActive", " 0"},      {"VideoActive", " 1"},     {"UpdateFrequency", " 250"},
      {"VolumeInhibit", " 40000"}, {"OpacityInhibit", " 90"}, {"AutoFade", " 1"},
      {"ProgressiveFeedback", " 1"}, {"InvertSound", " 0"},  {"DisplayStatistics", " 1"},
      {"OneSD", " 1"},            {"Top", "-120"},           {"Left", "-32768"},
      {"Height", " 32767"},       {"Width", " 4000"},        {"CPTop", " 15"},
      {"CPLeft", "-1"},           {"CPHeight", " 3000"},     {"CPWidth", " 2000"},
      {"VolumeMaximum", " 80"},   {"OpacityMinimum", " 10"},
      {"InitialiseLumaveilToMinimumOpacity", " 1"},          {"PELOXActive", " 1"},
  };
  const Case cases[] = {
      {"defaults",
       DefaultOptions(),
       {{"AudioActive", " 1"},     {"VideoActive", " 1"},    {"UpdateFrequency", " 100"},
        {"VolumeInhibit", " 0"},   {"OpacityInhibit", " 100"}, {"AutoFade", " 1"},
        {"ProgressiveFeedback", " 0"}, {"InvertSound", " 0"}, {"DisplayStatistics", " 0"},
        {"OneSD", " 0"},           {"Top", " 0"},            {"Left", " 0"},
        {"Height", " 0"},          {"Width", " 0"},          {"CPTop", " 0"},
        {"CPLeft", " 0"},          {"CPHeight", " 0"},       {"CPWidth", " 0"},
        {"VolumeMaximum", " 100"}, {"OpacityMinimum", " 0"},
        {"InitialiseLumaveilToMinimumOpacity", " 0"},        {"PELOXActive", " 0"}}},
      {"negative placements, wide VolumeInhibit", VariedOptions(), varied_file},
      {"TestMode and UseEndpointVolume never written", with_test_mode, varied_file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSettingsFile file;
    SaveOptions(c.record, file);
    EXPECT_EQ(file.writes, c.expected);
  }
}

// A save replaces single entries and does not rebuild the file. DefaultOptions has TestMode 0, so
// a save that wrote it would turn the "1" into " 0"; Top under Other would likewise become " 0" if
// sections were mixed up.
TEST(SettingsSave, HandAddedTestModeAndForeignKeysSurvive) {
  FakeSettingsFile file({{"TestMode", "1"}, {"Colour", "blue"}});
  file.Put("Other", "Top", "7");
  SaveOptions(DefaultOptions(), file);
  EXPECT_EQ(file.Get("General", "TestMode"), "1");
  EXPECT_EQ(file.Get("General", "Colour"), "blue");
  EXPECT_EQ(file.Get("Other", "Top"), "7");
}

TEST(SettingsSave, FailedWriteIsSkippedAndTheRestWritten) {
  FakeSettingsFile file;
  file.failing = {"AudioActive", "VolumeInhibit", "PELOXActive"};
  EXPECT_EQ(SaveOptions(VariedOptions(), file), 3) << "the failures are counted";
  // The 22 keys of a full save less 3 failures. ASSERT ends the test on a mismatch, because the
  // indexing below would be undefined on a list that is too short. With AudioActive and
  // VolumeInhibit gone, OpacityInhibit moves up to index 2.
  ASSERT_EQ(file.writes.size(), 19u);
  EXPECT_EQ(file.writes.front().first, "VideoActive");
  EXPECT_EQ(file.writes[2].first, "OpacityInhibit");
  EXPECT_EQ(file.writes.back().first, "InitialiseLumaveilToMinimumOpacity");
}

// Saved numbers are whole and hold no separator, so the file must load alike under both. The whole
// record is compared, so VariedOptions has to keep a field that a save leaves out at the value a
// load gives it, such as 0 for TestMode.
TEST(SettingsRoundTrip, SaveThenLoadGivesTheRecord) {
  for (const char* separator : {".", ","}) {
    SCOPED_TRACE(separator);
    FakeSettingsFile file;
    SaveOptions(VariedOptions(), file);
    OptionsRecord loaded;
    LoadOptions(loaded, file, separator);
    EXPECT_EQ(loaded, VariedOptions());
  }
}

// --- Clamping ----------------------------------------------------------------

TEST(SettingsClamp, BringsValuesIntoWhatControlsShow) {
  // Both edits start from the defaults, so an empty expected edit means that the result equals
  // them. That is how UpdateFrequency 0 is expected to become 100, its default as well as its
  // lower bound.
  struct Case {
    const char* what;
    Edit input;     // applied to the defaults
    Edit expected;  // applied to the defaults
  } const cases[] = {
      {"defaults stay", [](OptionsRecord&) {}, [](OptionsRecord&) {}},
      {"levels into 0..100",
       [](OptionsRecord& r) { r.VolumeInhibit = -5, r.VolumeMaximum = 150, r.OpacityInhibit = 101, r.OpacityMinimum = -1; },
       [](OptionsRecord& r) { r.VolumeInhibit = 0, r.VolumeMaximum = 100, r.OpacityInhibit = 100, r.OpacityMinimum = 0; }},
      {"wide VolumeInhibit down to the maximum",
       [](OptionsRecord& r) { r.VolumeInhibit = 40000, r.VolumeMaximum = 70; },
       [](OptionsRecord& r) { r.VolumeInhibit = 70, r.VolumeMaximum = 70; }},
      {"update frequency low", [](OptionsRecord& r) { r.UpdateFrequency = 0; }, [](OptionsRecord&) {}},
      {"update frequency high",
       [](OptionsRecord& r) { r.UpdateFrequency = 5000; },
       [](OptionsRecord& r) { r.UpdateFrequency = 1000; }},
      {"update frequency inside",
       [](OptionsRecord& r) { r.UpdateFrequency = 500; },
       [](OptionsRecord& r) { r.UpdateFrequency = 500; }},
      {"non-zero checks to 1, zero stays",
       [](OptionsRecord& r) {
         // Negative values and both 16-bit ends count as switched on and become 1. VideoActive
         // defaults to 1, so its 0 has to be repeated in the expected edit.
         r.AudioActive = -1, r.VideoActive = 0, r.AutoFade = 7, r.ProgressiveFeedback = -32768,
         r.InvertSound = 2, r.DisplayStatistics = 32767, r.OneSD = 3,
         r.InitialiseLumaveilToMinimumOpacity = -2, r.PELOXActive = 5;
       },
       [](OptionsRecord& r) {
         r.AudioActive = 1, r.VideoActive = 0, r.AutoFade = 1, r.ProgressiveFeedback = 1,
         r.InvertSound = 1, r.DisplayStatistics = 1, r.OneSD = 1,
         r.InitialiseLumaveilToMinimumOpacity = 1, r.PELOXActive = 1;
       }},
      {"minimum above maximum lowered",
       [](OptionsRecord& r) { r.VolumeInhibit = 80, r.VolumeMaximum = 60, r.OpacityMinimum = 90, r.OpacityInhibit = 30; },
       [](OptionsRecord& r) { r.VolumeInhibit = 60, r.VolumeMaximum = 60, r.OpacityMinimum = 30, r.OpacityInhibit = 30; }},
      {"ordering after range clamping",
       [](OptionsRecord& r) { r.OpacityMinimum = 150, r.OpacityInhibit = -20; },
       [](OptionsRecord& r) { r.OpacityMinimum = 0, r.OpacityInhibit = 0; }},
      {"placements, TestMode and UseEndpointVolume untouched",
       [](OptionsRecord& r) { r.Top = -500, r.CPWidth = 32767, r.TestMode = 9, r.UseEndpointVolume = -1; },
       [](OptionsRecord& r) { r.Top = -500, r.CPWidth = 32767, r.TestMode = 9, r.UseEndpointVolume = -1; }},
  };
  // Range and ordering both act on a pair: VolumeInhibit 40000 with VolumeMaximum 70 comes down to
  // 100 by its range and to 70 by the maximum. OpacityMinimum 150 with OpacityInhibit -20 becomes
  // 100 with 0, and the minimum is then lowered to 0. In a conflict VolumeInhibit and
  // OpacityMinimum give way, not the value that limits them.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsRecord record = DefaultOptions();
    c.input(record);
    OptionsRecord expected = DefaultOptions();
    c.expected(expected);
    ClampOptions(record);
    EXPECT_EQ(record, expected);
  }
}

// Each range the panel can set: its first and last value stay, the first
// value past each end is brought to that end.
TEST(SettingsClamp, EachRangesEndsStayAndTheValuesJustPastThemComeIn) {
  using Field = int16_t OptionsRecord::*;
  const struct {
    const char* range;
    // A pointer to member lets one loop set and read a different field per row. Its type fits
    // 16-bit fields, so the 32-bit VolumeInhibit has a loop of its own further down.
    Field field;
    int16_t below, first, last, above;
  } ranges[] = {
      {"opacity at inhibit", &OptionsRecord::OpacityInhibit, -1, 0, 100, 101},
      {"maximum volume", &OptionsRecord::VolumeMaximum, -1, 0, 100, 101},
      {"minimum opacity", &OptionsRecord::OpacityMinimum, -1, 0, 100, 101},
      {"update frequency", &OptionsRecord::UpdateFrequency, 99, 100, 1000, 1001},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.range);
    const struct {
      int16_t value, clamped;
    } values[] = {{r.below, r.first}, {r.first, r.first}, {r.last, r.last}, {r.above, r.last}};
    for (const auto& v : values) {
      SCOPED_TRACE(v.value);
      OptionsRecord record = DefaultOptions();
      record.VolumeInhibit = 0;  // below every maximum volume
      record.OpacityMinimum = record.OpacityInhibit = 0;  // below every opacity at inhibit
      // Has to come after the resets above, which would overwrite the value under test when the
      // row is one of the opacity fields.
      record.*r.field = v.value;
      // ClampOptions lowers a minimum that is above OpacityInhibit. With OpacityInhibit left at 0,
      // a minimum of 100 would come back as 0 and its range end could not be seen.
      if (r.field == &OptionsRecord::OpacityMinimum) record.OpacityInhibit = 100;  // above every minimum
      ClampOptions(record);
      EXPECT_EQ(record.*r.field, v.clamped);
    }
  }
  // The one 32-bit level.
  for (const auto& [value, clamped] : std::initializer_list<std::pair<int32_t, int32_t>>{
           {-1, 0}, {0, 0}, {100, 100}, {101, 100}}) {
    SCOPED_TRACE(value);
    OptionsRecord record = DefaultOptions();
    // VolumeMaximum keeps its default of 100 here, so the cap it puts on VolumeInhibit does not
    // bring 100 any lower.
    record.VolumeInhibit = value;
    ClampOptions(record);
    EXPECT_EQ(record.VolumeInhibit, clamped);
  }
}

// --- Number texts ------------------------------------------------------------

TEST(WholeNumber, ParseTable) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    const char* text;
    const char* separator;
    // The bounds apply to the rounded number, not to the text as written. Up to 32767, "32767.4"
    // rounds to 32767 and passes, "32767.5" rounds to the even 32768 and is rejected, while
    // "-32768.5" rounds to the even -32768 and passes.
    int64_t min, max;
    // Empty for malformed text and for a number out of bounds, which keeps both apart from a true
    // 0 such as "-0" or ".5".
    std::optional<int64_t> expected;
  } const cases[] = {
      {"0", ".", kMin, kMax, 0},
      {" \t5\t ", ".", kMin, kMax, 5},
      {"+3", ".", kMin, kMax, 3},
      {"-0", ".", kMin, kMax, 0},
      {"000012", ".", kMin, kMax, 12},
      {"2.5", ".", kMin, kMax, 2},
      {"3.5", ".", kMin, kMax, 4},
      {"-2.5", ".", kMin, kMax, -2},
      {"-3.5", ".", kMin, kMax, -4},
      {"2.4999999999999999999", ".", kMin, kMax, 2},
      {"2.5000000000000001", ".", kMin, kMax, 3},
      {"2.50000", ".", kMin, kMax, 2},
      {"2.51", ".", kMin, kMax, 3},
      {"9.5", ".", kMin, kMax, 10},
      {"5.", ".", kMin, kMax, 5},
      {".5", ".", kMin, kMax, 0},
      {".6", ".", kMin, kMax, 1},
      {"-.5", ".", kMin, kMax, 0},
      {"2,5", ",", kMin, kMax, 2},
      {"3,5", ",", kMin, kMax, 4},
      {"12", ",", kMin, kMax, 12},
      {"7", "", kMin, kMax, 7},
      {"2,5", ".", kMin, kMax, std::nullopt},
      {"2.5", ",", kMin, kMax, std::nullopt},
      {"2.5", "", kMin, kMax, std::nullopt},
      {"", ".", kMin, kMax, std::nullopt},
      {" \t ", ".", kMin, kMax, std::nullopt},
      {".", ".", kMin, kMax, std::nullopt},
      {"-", ".", kMin, kMax, std::nullopt},
      {"+.", ".", kMin, kMax, std::nullopt},
      {"- 5", ".", kMin, kMax, std::nullopt},
      {"5-", ".", kMin, kMax, std::nullopt},
      {"++5", ".", kMin, kMax, std::nullopt},
      {"1 000", ".", kMin, kMax, std::nullopt},
      {"1,000", ".", kMin, kMax, std::nullopt},
      {"1.2.3", ".", kMin, kMax, std::nullopt},
      {"1e3", ".", kMin, kMax, std::nullopt},
      {"0x10", ".", kMin, kMax, std::nullopt},
      {"abc", ".", kMin, kMax, std::nullopt},
      {"5\n", ".", kMin, kMax, std::nullopt},
      {"32767", ".", INT16_MIN, INT16_MAX, 32767},
      {"32768", ".", INT16_MIN, INT16_MAX, std::nullopt},
      {"-32768", ".", INT16_MIN, INT16_MAX, -32768},
      {"-32769", ".", INT16_MIN, INT16_MAX, std::nullopt},
      {"32767.4", ".", INT16_MIN, INT16_MAX, 32767},
      {"32767.5", ".", INT16_MIN, INT16_MAX, std::nullopt},
      {"-32768.5", ".", INT16_MIN, INT16_MAX, -32768},
      {"9223372036854775807", ".", kMin, kMax, kMax},
      {"-9223372036854775808", ".", kMin, kMax, kMin},
      {"9223372036854775808", ".", kMin, kMax, std::nullopt},
      {"-9223372036854775809", ".", kMin, kMax, std::nullopt},
      {"9223372036854775807.5", ".", kMin, kMax, std::nullopt},
      {"-9223372036854775807.5", ".", kMin, kMax, kMin},
      {"99999999999999999999999999999999999999", ".", kMin, kMax, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" sep \"" << c.separator << '"');
    // Rounding has to look at the digits themselves. As a double, "2.5000000000000001" equals 2.5
    // and would round to 2, yet 3 is expected, since a non-zero digit after the half makes it more
    // than a half. At the 64-bit ends, "9223372036854775807.5" rounds out of range and is
    // rejected, while "-9223372036854775807.5" rounds to exactly the minimum.
    EXPECT_EQ(ParseWholeNumber(c.text, c.separator, c.min, c.max), c.expected);
  }
}

// The leading blank does no harm on the way back, because ParseWholeNumber skips blanks and tabs
// around a number.
TEST(IniNumber, BlankBeforeZeroAndPositive) {
  EXPECT_EQ(FormatIniNumber(5), " 5");
  EXPECT_EQ(FormatIniNumber(0), " 0");
  EXPECT_EQ(FormatIniNumber(-120), "-120");
  // The lowest 64-bit value has no positive counterpart, so splitting off the minus sign by
  // negating it would overflow.
  EXPECT_EQ(FormatIniNumber(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(Twip16, HalvesToEvenThenSaturates) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double twips;
    int16_t expected;
  } const cases[] = {
      {2.5, 2},          {3.5, 4},         {-2.5, -2},       {-3.5, -4},        {0.5, 0},
      {-0.5, 0},         {1.4999, 1},      {1.5001, 2},      {-1.6, -2},        {32766.5, 32766},
      {32767.5, 32767},  {1e9, 32767},     {kInf, 32767},    {-32767.5, -32768}, {-32768.5, -32768},
      {-1e9, -32768},    {-kInf, -32768},  {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.twips);
    // Converting a NaN, an infinity or an out-of-range double to an integer type is undefined in
    // C++, so such inputs need handling before the conversion. NaN is expected to give 0.
    EXPECT_EQ(ToTwip16(c.twips), c.expected);
  }
}

// Each number of [Extras] at the ends of its range and just past them: a
// value past an end gives 0, as one not read does.
TEST(Extras, EachNumbersRangeEndsAreReadAndTheValuesJustPastThemGiveZero) {
  const struct {
    const char* key;
    // A row sets either wide or narrow and leaves the other null, since the fields differ in
    // width; the check at the end picks the one that is set.
    int32_t OptionsRecord::*wide;
    int16_t OptionsRecord::*narrow;
    const char *below, *first, *last, *above;
    int32_t first_value, last_value;
  } ranges[] = {
      {"PlacementDpi", &OptionsRecord::PlacementDpi, nullptr, "-1", "0", "9600", "9601", 0, 9600},
      {"OverlayHeight", &OptionsRecord::OverlayHeight, nullptr, "-1", "0", "2147483647", "2147483648", 0, INT32_MAX},
      {"PanelWidth", &OptionsRecord::PanelWidth, nullptr, "-1", "0", "2147483647", "2147483648", 0, INT32_MAX},
      {"FramedLeft", &OptionsRecord::FramedLeft, nullptr, "-2147483649", "-2147483648", "2147483647", "2147483648",
       INT32_MIN, INT32_MAX},
      {"Cover", nullptr, &OptionsRecord::Cover, "-1", "0", "1", "2", 0, 1},
  };
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.key);
    // A value past an end is not clamped as ClampOptions would do it: PlacementDpi "9601" gives 0
    // rather than 9600.
    const struct {
      const char* text;
      int32_t value;
    } values[] = {{r.below, 0}, {r.first, r.first_value}, {r.last, r.last_value}, {r.above, 0}};
    for (const auto& v : values) {
      SCOPED_TRACE(v.text);
      FakeSettingsFile file;
      file.Put("Extras", r.key, v.text);
      OptionsRecord options;
      (void)LoadOptions(options, file, ".");
      EXPECT_EQ(r.wide != nullptr ? options.*r.wide : options.*r.narrow, v.value);
    }
  }
}

// Read before the settings are loaded, for the host's first call, and by
// LoadOptions alike; saved back as it was read.
TEST(Extras, HostCallsOnUiThreadIsZeroOrOneAndReadBeforeTheRest) {
  // A null text means that the key is absent, while "" is a key with an empty value; both give 0.
  // "2" and "-1" are rejected rather than taken as switched on, unlike the switches that
  // ClampOptions turns into 1.
  for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, int16_t>>{
           {"1", 1}, {" 1 ", 1}, {"0", 0}, {"2", 0}, {"-1", 0}, {"on", 0}, {"", 0}, {nullptr, 0}}) {
    SCOPED_TRACE(text == nullptr ? "absent" : text);
    FakeSettingsFile file;
    if (text != nullptr) file.Put("Extras", "HostCallsOnUiThread", text);
    EXPECT_EQ(LoadHostCallsOnUiThread(file, "."), expected);
    OptionsRecord options;
    (void)LoadOptions(options, file, ".");
    EXPECT_EQ(options.HostCallsOnUiThread, expected);
    // A second, empty file makes sure that the text checked below was written from the record and
    // is not the original entry. The form is made uniform on the way: " 1 " is saved as " 1", and
    // an absent or rejected value as " 0".
    FakeSettingsFile saved;
    ASSERT_EQ(SaveOptions(options, saved), 0);
    EXPECT_EQ(saved.Get("Extras", "HostCallsOnUiThread"), expected == 1 ? " 1" : " 0");
  }
}

}  // namespace
