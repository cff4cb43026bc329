#pragma once
// frmMain over fakes of the host, its window, the process and the overlay.
// Each fake keeps its own list of calls and also writes them into the
// fixture's shared events, so that tests can check the order across them.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/frm_main.h"
#include "fake_settings_file.h"

namespace panel_fakes {

using Trace = std::vector<std::string>;

class Recorder {
 public:
  Trace calls;
  Trace* events = nullptr;  // not owned
  std::function<void()> on_call;  // runs at every call, for a look at the state then

 protected:
  // The call is in both lists before on_call runs, so the hook finds it as the last entry. Whether
  // the fake's own fields have changed by then depends on the method: SetPlacement records after
  // its change, CreateMarker before it.
  void Record(const std::string& call) {
    calls.push_back(call);
    if (events != nullptr) events->push_back(call);
    if (on_call) on_call();
  }
};

class FakeHost final : public HostLink, public Recorder {
 public:
  int32_t version[3] = {3, 6, 4};

  void ReportVersion(int32_t& a, int32_t& b, int32_t& c) override {
    Record("ReportVersion");
    a = version[0];
    b = version[1];
    c = version[2];
  }
  // The status queries answer 0 and leave no entry, so they do not disturb a trace that is
  // compared whole.
  int32_t qvAPIGetSystemStatus() override { return 0; }
  int32_t qvAPIGetFeedbackStatus() override { return 0; }
  void qvAPIGetAmplitudeValues(double*) override {}
  void qvAPISetLumaveilStatus(int32_t status) override { Record("SetLumaveilStatus " + std::to_string(status)); }
};

class FakeWindow final : public PanelWindow, public Recorder {
 public:
  double left = 0, top = 0, width = 5520, height = 7770;
  std::string caption;
  bool on_monitor = true;

  double Left() const override { return left; }
  double Top() const override { return top; }
  double Width() const override { return width; }
  double Height() const override { return height; }
  int dpi = 96;
  int Dpi() const override { return dpi; }
  void SetPlacement(double l, double t, double w, double h) override {
    // The fields keep fractions but the entry drops them: a left of 120.7 is recorded as 120.
    left = l, top = t, width = w, height = h;
    Record("Place " + std::to_string(int(l)) + " " + std::to_string(int(t)) + " " + std::to_string(int(w)) + " " +
           std::to_string(int(h)));
  }
  void SetHeight(double t) override { height = t, Record("Height " + std::to_string(int(t))); }
  std::string Caption() const override { return caption; }
  void SetCaption(std::string_view c) override { caption = c, Record("Caption " + caption); }
  // One 1280 x 800 monitor at 96 dpi, unless on_monitor says there is none.
  bool MeetsAnyMonitor(double l, double t, double w, double h) const override {
    // In twips, 15 to a pixel at 96 dpi: 800 pixels are 12000. Touching an edge is not meeting: a
    // window 5520 wide at left -5520 ends at 0 and is off the monitor, at -5519 it is on.
    return on_monitor && l < monitors_right_to && l + w > 0 && t < 12000 && t + h > 0;
  }
  // 1280 pixels x 15. A larger value stands for more monitors to the right, such as 38400 for a
  // second one of the same width.
  double monitors_right_to = 19200;  // twips
  void SetFocus() override { Record("Panel focus"); }
  void RestoreWindowState() override { Record("Restore"); }
  void BringToFront() override { Record("Front"); }
};

class FakePlatform final : public PanelPlatform, public Recorder {
 public:
  bool marker = false;
  bool marker_can_be_made = true;
  bool marker_made_meanwhile = false;  // by another start, between the look and the making
  InstallationLock lock = InstallationLock::Taken;
  MessageAnswer answer = MessageAnswer::Yes;
  bool nt6 = true;
  std::vector<int> exits;

  ProgramVersion Version() const override { return {1, 3, 7}; }
  InstallationLock LockInstallation() override {
    Record("LockInstallation");
    return lock;
  }
  bool MarkerExists() const override { return marker; }
  MarkerMade CreateMarker() override {
    Record("CreateMarker");
    // Comes before marker_can_be_made, so the other start's marker is reported even when this one
    // could not have made its own.
    if (marker_made_meanwhile) {
      marker = true;
      return MarkerMade::MadeMeanwhile;
    }
    marker = marker_can_be_made;
    return marker ? MarkerMade::Yes : MarkerMade::No;
  }
  void AdoptMarker() override {
    Record("AdoptMarker");
    // An existing marker gets a new time; a missing one is made, if it can be, but without a time.
    if (marker) {
      marker_written = adopted_at;
    } else {
      marker = marker_can_be_made;
    }
  }
  void DeleteMarker() override { marker = false, Record("DeleteMarker"); }
  std::optional<WallTime> marker_written;
  WallTime adopted_at{2026, 12, 17, 9, 0, 0};  // "now", for AdoptMarker
  std::optional<CrashReportFound> crash_report;
  // marker_written outlasts DeleteMarker, so it counts only while there is a marker.
  std::optional<WallTime> MarkerWritten() const override { return marker ? marker_written : std::nullopt; }
  std::optional<WallTime> unsaved_note;  // when it was left; as the clock says at a leave
  WallTime now{2026, 12, 17, 18, 3, 11};
  void LeaveUnsavedNote() override { unsaved_note = now, Record("LeaveUnsavedNote"); }
  std::optional<WallTime> UnsavedNoteWritten() const override { return unsaved_note; }
  void RemoveUnsavedNote() override { unsaved_note.reset(); }
  std::optional<CrashReportFound> NewestCrashReport() const override { return crash_report; }
  MessageAnswer AskYesNo(std::string_view text) override {
    Record("Ask " + std::string(text));
    return answer;
  }
  void ShowStop(std::string_view text) override { Record("Stop " + std::string(text)); }
  bool IsWindowsNT6() const override { return nt6; }
  // Returns to the caller, so the form's code after the call still runs in a test. The code goes
  // into exits, not into the trace.
  void EndProcess(int code) override { exits.push_back(code); }
};

class FakeOverlay final : public OverlayForm, public Recorder {
 public:
  void Show() override { Record("Show"); }
  void SetFocus() override { Record("SetFocus"); }
  void unloadMeNow() override { Record("unloadMeNow"); }
  void SetOpacityLevel(int16_t level) override { Record("OpacityLevel " + std::to_string(level)); }
  void ProgressiveAudio(bool on) override { Record(on ? "ProgressiveAudio 1" : "ProgressiveAudio 0"); }
  void PELOXActive(bool on) override { Record(on ? "PELOXActive 1" : "PELOXActive 0"); }
  void EnableAutoFade() override { Record("EnableAutoFade"); }
  void DisableAutoFade() override { Record("DisableAutoFade"); }
  void initialiseInstrumentID() override { Record("initialiseInstrumentID"); }
  void startFeedback() override { Record("startFeedback"); }
  void stopFeedback() override { Record("stopFeedback"); }
  void ChangeTimingInterval() override { Record("ChangeTimingInterval"); }
  void SetCover(bool on) override {
    // Recorded before the hook runs, so whatever the hook sets off comes later in the trace.
    Record(on ? "SetCover 1" : "SetCover 0");
    if (on_set_cover) on_set_cover(on);
  }
  std::function<void(bool)> on_set_cover;  // what the overlay makes of it
  void ClickThroughChanged() override { Record("ClickThroughChanged"); }
};

class FrmMainTest : public testing::Test {
 protected:
  FrmMainTest() {
    // The list's type is spelled out because the four pointers differ in type and share only the
    // Recorder base. This runs after the form is constructed, so calls from its constructor would
    // be missing from events.
    for (Recorder* r : std::initializer_list<Recorder*>{&host, &window, &platform, &overlay}) r->events = &events;
    settings.events = &events;
  }

  Trace events;
  OptionsRecord options;
  FakeSettingsFile settings;
  FakeHost host;
  FakeWindow window;
  FakePlatform platform;
  FakeOverlay overlay;
  // Declared last: it is given the members above, so they must be constructed before it and
  // destroyed after it.
  frmMain form{{options, settings, ".", host, window, platform, overlay}};
};

}  // namespace panel_fakes
