// Placements beyond 16 bits: the exact ones in section "Extras" beside the
// clamped 16-bit keys of "General", and which of the two start-up takes.

#include <gtest/gtest.h>

#include <string>

#include "fake_settings_file.h"
#include "settings/options.h"
#include "settings_fixtures.h"

namespace {

// The overlay on the right-hand of two 2560-pixel screens at 96 dpi: x =
// 2700 pixels is 40500 twips, which "Left" holds only as 32767.
constexpr Placement kRightScreen{1500, 40500, 15000, 21000};

// Each of the four values is decided alone: the exact one counts if, clamped to 16 bits, it equals
// its "General" key, and otherwise the key wins. 40500 clamps to 32767 and agrees, so 40500 is
// taken; -33000 clamps to -32768 likewise. A Top of 150 against an exact 0 disagrees and gives
// 150, while its neighbours keep their exact values.
TEST(Placement, WhatStartUpTakesFromBothSections) {
  struct Case {
    const char* what;
    Entries general, extras;
    // In the order top, left, height, width, unlike the usual x before y.
    Placement overlay;
  } const cases[] = {
      {"agreeing: the exact placement beyond 16 bits",
       {{"Top", "1500"}, {"Left", "32767"}, {"Height", "15000"}, {"Width", "21000"}},
       {{"OverlayTop", "1500"}, {"OverlayLeft", "40500"}, {"OverlayHeight", "15000"}, {"OverlayWidth", "21000"}},
       kRightScreen},
      {"agreeing far to the left and above",
       {{"Top", "-32768"}, {"Left", "-32768"}, {"Height", "7725"}, {"Width", "9960"}},
       {{"OverlayTop", "-33000"}, {"OverlayLeft", "-76800"}, {"OverlayHeight", "7725"}, {"OverlayWidth", "9960"}},
       {-33000, -76800, 7725, 9960}},
      {"a 16-bit key edited by hand changes that value alone: a covered 4K screen keeps its size",
       {{"Top", "150"}, {"Left", "32767"}, {"Height", "32400"}, {"Width", "32767"}},
       {{"OverlayTop", "0"}, {"OverlayLeft", "57600"}, {"OverlayHeight", "32400"}, {"OverlayWidth", "57600"}},
       {150, 57600, 32400, 57600}},
      {"no Extras (an older version's file): the 16-bit keys",
       {{"Top", "-120"}, {"Left", "600"}, {"Height", "7500"}, {"Width", "9000"}},
       {},
       {-120, 600, 7500, 9000}},
      {"a damaged exact value gives 0, which disagrees: its 16-bit key alone",
       {{"Top", "1500"}, {"Left", "32767"}, {"Height", "15000"}, {"Width", "32767"}},
       {{"OverlayTop", "1500"}, {"OverlayLeft", "40,5e3"}, {"OverlayHeight", "15000"}, {"OverlayWidth", "36000"}},
       {1500, 32767, 15000, 36000}},
      {"a negative size is out of range: 0, which disagrees",
       {{"Top", "0"}, {"Left", "0"}, {"Height", "0"}, {"Width", "0"}},
       {{"OverlayTop", "0"}, {"OverlayLeft", "0"}, {"OverlayHeight", "-15000"}, {"OverlayWidth", "0"}},
       {0, 0, 0, 0}},
      {"beyond 32 bits is out of range",
       {{"Top", "0"}, {"Left", "32767"}, {"Height", "100"}, {"Width", "100"}},
       {{"OverlayTop", "0"}, {"OverlayLeft", "2147483648"}, {"OverlayHeight", "100"}, {"OverlayWidth", "100"}},
       {0, 32767, 100, 100}},
      {"nothing stored anywhere", {}, {}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSettingsFile file(c.general);
    // The constructor fills "General" alone, so the exact values are added to their own section
    // here.
    for (const auto& [key, value] : c.extras) file.Put("Extras", key, value);
    OptionsRecord options;
    (void)LoadOptions(options, file, ".");
    EXPECT_EQ(OverlayPlacement(options), c.overlay);
  }
}

// Halves go to the even neighbour: 40500.5 becomes 40500, not 40501, and -0.5 becomes 0, not -1.
// "General" then holds 32767 for both 40500 and 60000, and just "Extras" can tell them apart.
TEST(Placement, ARecordedPlacementIsClampedInGeneralAndExactInExtras) {
  OptionsRecord options = DefaultOptions();
  RecordOverlayPlacement(options, 1500, 40500.5, 15000.4, 21000);
  RecordPanelPlacement(options, -0.5, 60000, 1605, 5520);
  FakeSettingsFile file;
  EXPECT_EQ(SaveOptions(options, file), 0);
  EXPECT_EQ(file.Get("General", "Left"), " 32767");
  EXPECT_EQ(file.Get("General", "CPLeft"), " 32767");
  // The list is compared in order, so a key added, dropped or moved in the save has to change here
  // too. Numbers are written with a leading blank, texts without one.
  EXPECT_EQ(file.extras_writes,
            (Entries{{"ClickThrough", " 0"}, {"OverlayTop", " 1500"}, {"OverlayLeft", " 40500"},
                     {"OverlayHeight", " 15000"}, {"OverlayWidth", " 21000"}, {"PanelTop", " 0"},
                     {"PanelLeft", " 60000"}, {"PanelHeight", " 1605"}, {"PanelWidth", " 5520"},
                     {"PlacementDpi", " 0"}, {"Cover", " 0"}, {"CoverMonitor", ""}, {"CoverMonitorPath", ""},
                     {"CoverMonitorName", ""}, {"FramedTop", " 0"},
                     {"FramedLeft", " 0"}, {"FramedHeight", " 0"}, {"FramedWidth", " 0"},
                     {"OverlayMonitor", ""}, {"OverlayMonitorPath", ""}, {"OverlayMonitorName", ""},
                     {"HostCallsOnUiThread", " 0"}}))
      << "halves to even, written after the 22 keys";

  // Reading back takes the exact values because each still agrees with its clamped key. The last
  // check covers the whole record, so a field that is saved but not loaded again would show up as
  // well.
  OptionsRecord loaded;
  (void)LoadOptions(loaded, file, ".");
  EXPECT_EQ(OverlayPlacement(loaded), kRightScreen);
  EXPECT_EQ(PanelPlacement(loaded), (Placement{0, 60000, 1605, 5520}));
  EXPECT_EQ(loaded, options);
}

// Only the number 1 switches the option on; 2 and -1 do not count as true. The leading blank must
// be accepted, since that is how the save writes numbers.
TEST(Placement, TheClickThroughOptionIsZeroOrOne) {
  for (const auto& [text, expected] : std::initializer_list<std::pair<const char*, int16_t>>{
           {"1", 1}, {" 1", 1}, {"0", 0}, {"2", 0}, {"-1", 0}, {"yes", 0}, {"", 0}}) {
    SCOPED_TRACE(text);
    FakeSettingsFile file;
    file.Put("Extras", "ClickThrough", text);
    OptionsRecord options;
    (void)LoadOptions(options, file, ".");
    EXPECT_EQ(options.ClickThrough, expected);
  }
}

// Sign out at 100%, in at 125%: a system-DPI-aware program sees the same
// pixels, at another number of twips to the pixel.
TEST(Placement, APlacementRecordedAtAnotherDpiReopensAtTheSamePixels) {
  struct Case {
    const char* what;
    const char* dpi_recorded;  // nullptr: a file that does not say
    int dpi_now;
    Placement overlay, panel, framed;
  } const cases[] = {
      {"at the same DPI", "96", 96, {1500, 40500, 15000, 21000}, {900, 60000, 1605, 5520}, {300, 45000, 9000, 12000}},
      {"a file that does not say: as written", nullptr, 120, {1500, 40500, 15000, 21000}, {900, 60000, 1605, 5520},
       {300, 45000, 9000, 12000}},
      {"96 then 120 dpi: 2700 pixels in are 2700 pixels in", "96", 120, {1200, 32400, 12000, 16800},
       {720, 48000, 1284, 4416}, {240, 36000, 7200, 9600}},
      {"144 then 96 dpi", "144", 96, {2250, 60750, 22500, 31500}, {1350, 90000, 2408, 8280},
       {450, 67500, 13500, 18000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 16-bit keys are the clamped forms of the exact values below; if they disagreed,
    // LoadOptions would take them instead and the conversion would start from 32767.
    FakeSettingsFile file({{"Top", "1500"}, {"Left", "32767"}, {"Height", "15000"}, {"Width", "21000"},
                           {"CPTop", "900"}, {"CPLeft", "32767"}, {"CPHeight", "1605"}, {"CPWidth", "5520"}});
    for (const auto& [key, value] : Entries{{"OverlayTop", "1500"}, {"OverlayLeft", "40500"},
                                            {"OverlayHeight", "15000"}, {"OverlayWidth", "21000"},
                                            {"PanelTop", "900"}, {"PanelLeft", "60000"}, {"PanelHeight", "1605"},
                                            {"PanelWidth", "5520"}, {"FramedTop", "300"}, {"FramedLeft", "45000"},
                                            {"FramedHeight", "9000"}, {"FramedWidth", "12000"}}) {
      file.Put("Extras", key, value);
    }
    // For nullptr the key is left out altogether, so the file has no DPI to convert from and the
    // values must stay as written.
    if (c.dpi_recorded != nullptr) file.Put("Extras", "PlacementDpi", c.dpi_recorded);
    OptionsRecord options;
    (void)LoadOptions(options, file, ".");
    // Must follow LoadOptions, which supplies both the placements and the DPI they were recorded
    // at.
    AdoptPlacementDpi(options, c.dpi_now);
    EXPECT_EQ(OverlayPlacement(options), c.overlay);
    EXPECT_EQ(PanelPlacement(options), c.panel);
    EXPECT_EQ(FramedPlacement(options), c.framed);
    // The new DPI has to be stored with the converted values, or the next start would convert them
    // a second time.
    EXPECT_EQ(options.PlacementDpi, c.dpi_now) << "the next save says the DPI now";
  }
}

}  // namespace
