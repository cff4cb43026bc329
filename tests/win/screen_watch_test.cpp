// The watch of the UI thread on its own threads, against Wine's user32: the
// overlay's window, made on this thread, which then stands still, is
// cleared from the watch's thread; the section says so; the volume goes to
// full through an endpoint made on the volume's thread; a beat that moves
// keeps all of it from happening.

#include "guardian/win32/screen_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "message_pump.h"
#include "overlay/win32/overlay_window.h"
#include "panel_driver.h"

namespace {

class NoGuardian final : public GuardianProcess {
 public:
  std::optional<uint32_t> Launch(std::string&) override { return 52; }
  std::optional<uint32_t> Ended() override { return std::nullopt; }
  void Signal() override {}
};

struct NoChanges final : DefaultDeviceWatch {
  uint32_t Changes() const override { return 0; }
};

// The endpoint path, recording the levels set and on which thread.
class Paths final : public VolumePaths {
 public:
  std::mutex mutex;
  std::vector<float> set;
  std::vector<DWORD> threads;

  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override { return std::make_unique<NoChanges>(); }
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override {
    std::lock_guard lock(mutex);
    threads.push_back(GetCurrentThreadId());
    return std::make_unique<Endpoint>(*this);
  }
  int16_t SetMixerVolume(int32_t&) override { return 0; }

 private:
  struct Endpoint final : EndpointVolume {
    explicit Endpoint(Paths& p) : paths(p) {}
    void SetMasterVolumeLevelScalar(float level) override {
      std::lock_guard lock(paths.mutex);
      paths.set.push_back(level);
    }
    float GetMasterVolumeLevelScalar() override { return 0.2f; }
    int32_t LatestResult() const override { return 0; }
    Paths& paths;
  };
};

struct Fixture {
  Win32OverlayWindow window{Instance()};
  NoGuardian process;
  GuardianLink link{process, nullptr, {}};
  GuardianSection section{};
  Paths paths;
  ScreenWatch rule;

  Fixture() {
    link.Start(&section, 0);
    link.VolumeSending(20, 100);  // inhibit, as the UI thread set it
    link.VolumeSent(20, true, 2000);
    window.ScreenShows = [this](uint8_t alpha) { link.ScreenShows(alpha); };
    window.Create();
    window.SetLayeredAlpha(200);
    window.Show(false);
  }
};

TEST(ScreenWatchThreads, ClearAWindowWhoseThreadStandsStillAndPutTheVolumeBack) {
  Fixture f;
  HWND hwnd = ToHwnd(f.window.Handle());
  ASSERT_EQ(f.section.overlay_alpha, 200u);
  {
    Win32ScreenWatch watch(f.rule, f.window.WindowForWatch(), f.link, &f.section, &f.paths);
    // This thread, the window's, answers no message: no beat.
    Sleep(3500);
    EXPECT_EQ(driver::LayeredAlpha(hwnd), 0) << "cleared from the watch's thread";
    EXPECT_EQ(f.section.overlay_alpha, 0u);
    std::lock_guard lock(f.paths.mutex);
    EXPECT_EQ(f.paths.set, (std::vector<float>{1.0f}));
    ASSERT_EQ(f.paths.threads.size(), 1u);
    EXPECT_NE(f.paths.threads[0], GetCurrentThreadId()) << "made ahead, on the volume's thread";
  }
  EXPECT_EQ(f.section.level_confirmed, 100);
  EXPECT_EQ(f.section.volume_writer, 0u);
  EXPECT_EQ(f.rule.Answered().has_value(), true);
}

TEST(ScreenWatchThreads, ABeatThatMovesKeepsTheScreenAsItIs) {
  Fixture f;
  HWND hwnd = ToHwnd(f.window.Handle());
  {
    Win32ScreenWatch watch(f.rule, f.window.WindowForWatch(), f.link, &f.section, &f.paths);
    for (int i = 1; i <= 14; ++i) {
      Pump(250);
      f.link.Beat(i * 250u);
    }
  }
  EXPECT_EQ(driver::LayeredAlpha(hwnd), 200);
  EXPECT_EQ(f.section.overlay_alpha, 200u);
  EXPECT_TRUE(f.paths.set.empty());
  EXPECT_EQ(f.rule.Answered(), std::nullopt);
}

}  // namespace
