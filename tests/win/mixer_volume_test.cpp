/*
 * Drives SetMixerVolume through a table of fake Windows functions, so its calls, the records it
 * fills in and its cleanup can be checked without a sound device. The fakes are plain functions
 * and share their state through g_fake, which has to point at a FakeWinmm before the first call;
 * the fixture sets it for the length of a test. A test picks the results and the control's maximum
 * beforehand, then compares the logged calls, the copied records and the value set. Afterwards the
 * fixture checks that the mixer is closed and the buffers are freed.
 */
#include "audio/win32/mixer_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A fake mixer device 0 and memory allocator that record what they are given.
struct FakeWinmm {
  Calls calls;
  MMRESULT open_result = MMSYSERR_NOERROR;
  MMRESULT line_result = MMSYSERR_NOERROR;
  MMRESULT controls_result = MMSYSERR_NOERROR;
  MMRESULT set_result = MMSYSERR_NOERROR;
  // Signed so that a test can give -2, which the same four bytes hold as 4294967294 when read
  // unsigned.
  int32_t maximum = 65535;
  int open_handles = 0;
  std::map<HGLOBAL, std::vector<unsigned char>> live;  // allocations not yet freed

  // Copies made at the time of the call, because the buffers that controls and details point to
  // are freed before the test looks.
  MIXERLINEA line{};
  UINT line_flags = 0;
  MIXERLINECONTROLSA controls{};
  UINT controls_flags = 0;
  MIXERCONTROLDETAILS details{};
  UINT details_flags = 0;
  uint32_t value = 0xFFFFFFFF;
};

FakeWinmm* g_fake = nullptr;
const HMIXER kHandle = reinterpret_cast<HMIXER>(uintptr_t{0x4D1});
constexpr DWORD kLineId = 0xFFFF0000;
constexpr DWORD kControlId = 0x42;

MMRESULT WINAPI FakeOpen(LPHMIXER handle, UINT id, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  g_fake->calls.push_back("mixerOpen " + std::to_string(id) + " " + std::to_string(callback) + " " +
                          std::to_string(instance) + " " + std::to_string(flags));
  // A refused open is logged but gives no handle and is not counted, so a close after it would
  // bring the count to -1.
  if (g_fake->open_result != MMSYSERR_NOERROR) return g_fake->open_result;
  *handle = kHandle;
  ++g_fake->open_handles;
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeLineInfo(HMIXEROBJ mixer, LPMIXERLINEA line, DWORD flags) {
  g_fake->calls.push_back("mixerGetLineInfoA");
  EXPECT_EQ(mixer, reinterpret_cast<HMIXEROBJ>(kHandle));
  // Copied before the line's identifier is filled in, so the test sees what the caller passed.
  g_fake->line = *line;
  g_fake->line_flags = flags;
  if (g_fake->line_result == MMSYSERR_NOERROR) line->dwLineID = kLineId;
  return g_fake->line_result;
}

MMRESULT WINAPI FakeLineControls(HMIXEROBJ mixer, LPMIXERLINECONTROLSA controls, DWORD flags) {
  g_fake->calls.push_back("mixerGetLineControlsA");
  EXPECT_EQ(mixer, reinterpret_cast<HMIXEROBJ>(kHandle));
  g_fake->controls = *controls;
  g_fake->controls_flags = flags;
  if (g_fake->controls_result != MMSYSERR_NOERROR) return g_fake->controls_result;
  // Written by offset into the caller's buffer: the identifier at 4, the maximum at 104. When the
  // call is set to fail, the buffer stays as it was.
  auto* bytes = reinterpret_cast<unsigned char*>(controls->pamxctrl);
  std::memcpy(bytes + 4, &kControlId, 4);
  std::memcpy(bytes + 104, &g_fake->maximum, 4);
  return MMSYSERR_NOERROR;
}

MMRESULT WINAPI FakeSetDetails(HMIXEROBJ mixer, LPMIXERCONTROLDETAILS details, DWORD flags) {
  g_fake->calls.push_back("mixerSetControlDetails");
  EXPECT_EQ(mixer, reinterpret_cast<HMIXEROBJ>(kHandle));
  g_fake->details = *details;
  g_fake->details_flags = flags;
  std::memcpy(&g_fake->value, details->paDetails, 4);
  return g_fake->set_result;
}

MMRESULT WINAPI FakeClose(HMIXER mixer) {
  g_fake->calls.push_back("mixerClose");
  EXPECT_EQ(mixer, kHandle);
  --g_fake->open_handles;
  return MMSYSERR_NOERROR;
}

HGLOBAL WINAPI FakeAlloc(UINT flags, SIZE_T size) {
  g_fake->calls.push_back("GlobalAlloc " + std::to_string(flags) + " " + std::to_string(size));
  // Filled with 0xCD unless zeroed memory is asked for, so code that counts on zeros without
  // asking reads something else. The counter outlives a test: handles run 0x1010, 0x1020 and so
  // on, and none comes back in a later test.
  std::vector<unsigned char> memory(size, 0xCD);
  if (flags & GMEM_ZEROINIT) std::fill(memory.begin(), memory.end(), 0);
  static uintptr_t allocations = 0;
  auto* handle = reinterpret_cast<HGLOBAL>(0x1000 + 0x10 * ++allocations);
  g_fake->live[handle] = std::move(memory);
  return handle;
}

LPVOID WINAPI FakeLock(HGLOBAL memory) {
  g_fake->calls.push_back("GlobalLock");
  // Throws for a handle that is already freed or was not handed out.
  return g_fake->live.at(memory).data();
}

HGLOBAL WINAPI FakeFree(HGLOBAL memory) {
  g_fake->calls.push_back("GlobalFree");
  g_fake->live.erase(memory);
  return nullptr;
}

constexpr WinmmFunctions kFake = {FakeOpen, FakeLineInfo, FakeLineControls, FakeSetDetails,
                                  FakeClose, FakeAlloc,    FakeLock,         FakeFree};

// Flag 64 is GMEM_ZEROINIT. The failure test compares the first 1, 2, 5 or 9 entries, so a changed
// sequence needs those counts changed too.
const Calls kSuccessfulCall = {
    "mixerOpen 0 0 0 0", "mixerGetLineInfoA", "GlobalAlloc 64 152", "GlobalLock", "mixerGetLineControlsA",
    "GlobalFree", "GlobalAlloc 64 4", "GlobalLock", "mixerSetControlDetails", "GlobalFree", "mixerClose"};

class MixerVolumeTest : public testing::Test {
 protected:
  void SetUp() override {
    g_fake = &fake;
    // With 0 here SetMixerVolume returns -1 without making a call.
    options.AudioActive = 1;
  }
  void TearDown() override {
    EXPECT_EQ(fake.open_handles, 0) << "the mixer is closed";
    EXPECT_TRUE(fake.live.empty()) << "every buffer is freed";
    g_fake = nullptr;
  }
  int16_t Set(int32_t level) { return SetMixerVolume(level, options, kFake); }

  FakeWinmm fake;
  OptionsRecord options;
};

TEST_F(MixerVolumeTest, SetsTheSpeakersVolumeWithTheRecordsFilledIn) {
  MMRESULT answer = MMSYSERR_ERROR;
  EXPECT_EQ(SetMixerVolume(33, options, kFake, &answer), -1);
  EXPECT_EQ(answer, MMSYSERR_NOERROR);
  EXPECT_EQ(fake.calls, kSuccessfulCall);

  EXPECT_EQ(fake.line.cbStruct, sizeof(MIXERLINEA));
  EXPECT_EQ(fake.line.dwComponentType, 4u);
  EXPECT_EQ(fake.line_flags, 3u);

  EXPECT_EQ(fake.controls.cbStruct, sizeof(MIXERLINECONTROLSA));
  EXPECT_EQ(fake.controls.dwLineID, kLineId);
  EXPECT_EQ(fake.controls.dwControlType, 0x50030001u);
  EXPECT_EQ(fake.controls.cControls, 1u);
  EXPECT_EQ(fake.controls.cbmxctrl, 152u);
  EXPECT_EQ(fake.controls_flags, 2u);

  EXPECT_EQ(fake.details.cbStruct, sizeof(MIXERCONTROLDETAILS));
  EXPECT_EQ(fake.details.dwControlID, kControlId);
  EXPECT_EQ(fake.details.cChannels, 1u);
  EXPECT_EQ(fake.details.cMultipleItems, 0u);
  EXPECT_EQ(fake.details.cbDetails, 4u);
  EXPECT_EQ(fake.details_flags, 0u);
  EXPECT_EQ(fake.value, 21627u);
}

// The value is level * maximum / 100. Level 30 gives 19660.5, which goes down to 19660, and level
// 10 gives 6553.5, which goes up to 6554; rounding halves up would fail at 30 and 70.
TEST_F(MixerVolumeTest, LevelsMapOntoTheControlRangeHalvesToEven) {
  const struct {
    int32_t level;
    uint32_t value;
  } cases[] = {{0, 0},      {1, 655},     {10, 6554},   {30, 19660}, {33, 21627},
               {50, 32768}, {70, 45874},  {90, 58982},  {100, 65535}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    fake.calls.clear();
    EXPECT_EQ(Set(c.level), -1);
    EXPECT_EQ(fake.value, c.value);
  }
  // Another maximum shows that the range is read from the control and 65535 is not built in.
  fake.maximum = 100;
  EXPECT_EQ(Set(37), -1);
  EXPECT_EQ(fake.value, 37u);
}

// A level out of range answers 0, a failure, but audio switched off answers -1, the same as
// success.
TEST_F(MixerVolumeTest, ChecksBeforeOpeningAnything) {
  EXPECT_EQ(Set(-1), 0);
  EXPECT_EQ(Set(101), 0);
  options.AudioActive = 0;
  EXPECT_EQ(Set(50), -1);
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(MixerVolumeTest, AFailureAtAnyCallLeavesNothingOpenOrAllocated) {
  const struct {
    const char* name;
    MMRESULT FakeWinmm::*result;
    size_t calls_made;
  } cases[] = {
      {"no mixer device", &FakeWinmm::open_result, 1},
      {"no speakers line", &FakeWinmm::line_result, 2},
      {"no volume control", &FakeWinmm::controls_result, 5},
      {"set refused", &FakeWinmm::set_result, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so g_fake still points to it.
    fake = FakeWinmm{};
    fake.*c.result = c.calls_made;  // a code of its own for each call
    MMRESULT answer = MMSYSERR_NOERROR;
    EXPECT_EQ(SetMixerVolume(50, options, kFake, &answer), 0);
    EXPECT_EQ(answer, c.calls_made) << "the failing call's answer, for the diagnostics log";
    // Stops here when too few calls were made, since the ranges below would run past the end of
    // the log.
    ASSERT_GE(fake.calls.size(), c.calls_made);
    EXPECT_EQ(Calls(fake.calls.begin(), fake.calls.begin() + c.calls_made),
              Calls(kSuccessfulCall.begin(), kSuccessfulCall.begin() + c.calls_made));
    EXPECT_EQ(fake.open_handles, 0);
    EXPECT_TRUE(fake.live.empty());
  }
}

// The refusal comes after the control was read, so the mixer is open by then and still has to be
// closed.
TEST_F(MixerVolumeTest, AControlMaximumThatReadsNegativeSetsNothing) {
  fake.maximum = -2;
  EXPECT_EQ(Set(100), 0);
  EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "mixerSetControlDetails"), 0);
  EXPECT_EQ(fake.calls.back(), "mixerClose");
}

}  // namespace
