#pragma once
// The overlay form over fakes of all its ports, for the engine's tests.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "overlay/frm_lumaveil.h"
#include "overlay_fakes.h"
#include "settings_fixtures.h"

namespace overlay_fakes {

// The alphas and volumes in a trace, in order.
struct Walk {
  std::vector<int> alphas, volumes;
};

inline Walk WalkOf(const Trace& trace) {
  Walk w;
  for (const auto& t : trace) {
    if (t.rfind("alpha ", 0) == 0) w.alphas.push_back(std::stoi(t.substr(6)));
    if (t.rfind("volume ", 0) == 0) w.volumes.push_back(std::stoi(t.substr(7)));
  }
  return w;
}

class OverlayTest : public testing::Test {
 protected:
  OverlayTest() {
    options = DefaultOptions();
    options.UseEndpointVolume = -1;
    overlay.ConnectPanel(panel);
  }

  // The window made and loaded, the trace of that cleared.
  void Open() {
    overlay.Show();
    trace.clear();
  }

  // Runs n ticks and gives what they did.
  Trace Ticks(int n) {
    trace.clear();
    for (int i = 0; i < n; ++i) timer.Fire();
    return trace;
  }

  // The volume each of n ticks sets; -1 for a tick that sets none.
  std::vector<int> PeloxVolumes(int ticks) {
    std::vector<int> volumes;
    for (int i = 0; i < ticks; ++i) {
      const Walk w = WalkOf(Ticks(1));
      EXPECT_TRUE(w.alphas.empty()) << "PELOX never sets the opacity";
      volumes.push_back(w.volumes.empty() ? -1 : w.volumes.back());
    }
    return volumes;
  }

  void StartPlain() {
    overlay.ProgressiveAudio(false);
    overlay.startFeedback();
  }

  Trace trace;
  OptionsRecord options;
  FakeHost host;
  FakeVolumePaths volume{trace};
  FakeOverlayWindow window{trace};
  FakeTimer timer{trace, host};
  FakeUiThread thread;
  FakePanel panel{trace};
  frmLumaveil overlay{{options, volume, window, timer, thread, "."}};
};

}  // namespace overlay_fakes
