// The engine with a host that hangs or crawls: what the UI thread does
// when a call into the host returns at once, late within the deadline,
// after it, or never; how feedback comes back; and which answers it drops.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diagnostics/diagnostic_log.h"
#include "memory_log_sink.h"
#include "overlay_fixture.h"

namespace {

using namespace overlay_fakes;

class FakeHangReports final : public HangReports {
 public:
  std::vector<std::string> asked;
  void RequestHangReport(uint32_t thread_id, std::string_view waiting_in) override {
    asked.push_back(std::to_string(thread_id) + " " + std::string(waiting_in));
  }
};

// The outputs and the status line, in order.
Trace Outputs(const Trace& trace) {
  Trace seen;
  for (const std::string& t : trace) {
    if (t.starts_with("alpha ") || t.starts_with("volume ") || t.starts_with("status ")) seen.push_back(t);
  }
  return seen;
}

class HostNotAnswering : public OverlayTest {
 protected:
  HostNotAnswering() {
    watched.ConnectPanel(panel);
    options.OpacityInhibit = 80;
    options.VolumeInhibit = 20;
    options.VolumeMaximum = 70;
    host.feedback = {1};
  }

  std::vector<std::string> Events() { return PendingEvents(log); }

  // A run as the panel starts it, in the mode that configure sets.
  void Start(const std::function<void()>& configure) {
    watched.Show();
    configure();
    watched.SetOpacityLevel(options.OpacityInhibit);
    watched.initialiseInstrumentID();
    watched.startFeedback();
  }

  // The next tick's first call is made at since and has not returned; the
  // watch looks every 100 ms from then until until.
  void Hangs(int64_t since, int64_t until) {
    for (int64_t now = since; now <= until; now += 100) timer.Look(now, HostCall::GetSystemStatus, since);
  }
  // It returns at `at`, and its tick's answers reach the UI thread.
  void Returns(int64_t since, int64_t at) {
    const HostReading reading = timer.Read();
    timer.state.now_ms = at;
    timer.state.under_way.reset();
    if (at - since >= kHostDeadlineMs) timer.state.last_late = HostCallTook{reading.first_call, at - since};
    timer.Tick(reading);
  }

  DiagnosticLog log{[] { return int64_t{0}; }};
  FakeHangReports reports;
  frmLumaveil watched{{options, volume, window, timer, thread, ".", &log, &reports}};
};

// Plain mode at inhibit: the overlay at 80 (alpha 200), the volume at 20.
TEST_F(HostNotAnswering, WhatTheUiThreadDoesWhenACallReturnsAtOnceLateAfterTheDeadlineOrNever) {
  const struct {
    const char* name;
    int64_t returns;  // ms after the call was made; -1: never
    Trace outputs;    // from the call's tick on, and one more tick
    std::vector<std::string> reports;
    std::vector<std::string> events;
  } cases[] = {
      {"at once", 0, {"status Receiving data", "alpha 200", "volume 20", "status Receiving data", "alpha 200", "volume 20"},
       {}, {}},
      {"late within the deadline", 1900, {"status Receiving data", "alpha 200", "volume 20", "status Receiving data",
                                          "alpha 200", "volume 20"},
       {}, {}},
      {"after the deadline: its answer dropped, the next tick's taken",
       3000,
       {"status Quorvane is not answering", "volume 70", "alpha 0", "status Receiving data", "alpha 200", "volume 20"},
       {},
       {"Quorvane is not answering: qvAPIGetSystemStatus has not returned for 2 s; no feedback until it answers: "
        "the overlay clear, the volume full",
        "Quorvane answers again: qvAPIGetSystemStatus returned after 3000 ms; feedback follows the host from the next "
        "tick"}},
      {"never", -1, {"status Quorvane is not answering", "volume 70", "alpha 0"}, {"7 quorvane.dll qvAPIGetSystemStatus"},
       {"Quorvane is not answering: qvAPIGetSystemStatus has not returned for 2 s; no feedback until it answers: "
        "the overlay clear, the volume full",
        "qvAPIGetSystemStatus has not returned for 5 s: a hang report asked for"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start([&] { watched.DisableAutoFade(), watched.ProgressiveAudio(false); });
    timer.Fire();
    ASSERT_EQ(window.alpha, 200);
    trace.clear();
    (void)Events();
    reports.asked.clear();

    Hangs(0, c.returns < 0 ? 8000 : c.returns);
    if (c.returns >= 0) {
      Returns(0, c.returns);
      timer.Fire();
    }
    EXPECT_EQ(Outputs(trace), c.outputs);
    EXPECT_EQ(reports.asked, c.reports);
    std::vector<std::string> told;
    for (const std::string& e : Events()) {
      if (e.find("answer") != std::string::npos || e.find("hang") != std::string::npos) told.push_back(e);
    }
    EXPECT_EQ(told, c.events);

    // Each case starts afresh.
    if (c.returns < 0) Returns(0, 9000);
    watched.unloadMeNow();
    watched.stopFeedback();
    trace.clear();
  }
}

// Feedback comes back as each mode gives it: the plain and auto-fade ticks
// set their opacity; PELOX's and progressive's set none, so the level the
// run began with is put back. The status line gets the host's text again,
// with the statistics shown too.
TEST_F(HostNotAnswering, WhenTheHostAnswersAgainEachModeGivesItsFeedbackAgain) {
  host.amplitudes = {std::vector<double>{0, 0, 0, 4.0}};
  const struct {
    const char* name;
    std::function<void()> configure;
    int16_t display_statistics;
    int before;  // ticks before the hang
    Trace after;  // the outputs of the first tick after the answer
  } cases[] = {
      {"plain", [&] { watched.DisableAutoFade(), watched.ProgressiveAudio(false); }, 0, 1,
       {"status Receiving data", "alpha 200", "volume 20"}},
      {"auto fade, the walk going on from where it stood", [&] { watched.EnableAutoFade(), watched.ProgressiveAudio(false); },
       0, 5, {"status Receiving data", "alpha 40", "volume 70"}},
      {"PELOX", [&] { options.PELOXActive = 1, watched.PELOXActive(true), watched.ProgressiveAudio(false); }, 0, 5,
       {"status Receiving data", "alpha 200", "volume 70"}},
      {"progressive, the statistics shown", [&] { options.PELOXActive = 0, watched.ProgressiveAudio(true); }, 1, 3,
       {"status Receiving data", "alpha 200", "volume 70", "status Value: 4.00; PC: 70.0%; Max: 4.00"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    options.DisplayStatistics = c.display_statistics;
    Start(c.configure);
    for (int i = 0; i < c.before; ++i) timer.Fire();
    Hangs(0, 2500);
    EXPECT_EQ(panel.status, "Quorvane is not answering");
    EXPECT_EQ(window.alpha, 0);
    trace.clear();
    Returns(0, 2600);
    EXPECT_EQ(Outputs(trace), Trace{}) << "the late answer changes nothing";
    timer.Fire();
    EXPECT_EQ(Outputs(trace), c.after);

    watched.unloadMeNow();
    watched.stopFeedback();
    options.PELOXActive = 0;
    options.DisplayStatistics = 0;
    trace.clear();
  }
}

// A host that answers something else than data at first: the line shows
// what it says, and the outputs stay clear until it sends data again.
TEST_F(HostNotAnswering, TheLineShowsWhatTheHostSaysAndTheOutputsWaitForData) {
  options.DisplayStatistics = 1;
  Start([&] { options.PELOXActive = 1, watched.PELOXActive(true), watched.ProgressiveAudio(false); });
  timer.Fire();
  Hangs(0, 2000);
  Returns(0, 2100);
  host.system = {2, 6, 1};
  trace.clear();
  timer.Fire();
  EXPECT_EQ(Outputs(trace), Trace{"status Quorvane Paused"}) << "written whatever DisplayStatistics says";
  timer.Fire();
  EXPECT_EQ(Outputs(trace), Trace{"status Quorvane Paused"}) << "once; a code without text writes nothing";
  EXPECT_EQ(window.alpha, 0);
  timer.Fire();
  EXPECT_EQ(window.alpha, 200) << "data again: the run's level";
}

// Answers that belong to no run now, or to an earlier one, are dropped.
TEST_F(HostNotAnswering, AnswersOfAStoppedOrEarlierRunAreDropped) {
  Start([&] { watched.DisableAutoFade(), watched.ProgressiveAudio(false); });
  const HostReading first_run = timer.Read();
  watched.stopFeedback();
  trace.clear();
  timer.Tick(first_run);  // posted before the stop
  EXPECT_EQ(trace, Trace{});

  watched.startFeedback();
  timer.Tick(first_run);
  EXPECT_EQ(Outputs(trace), Trace{});
  EXPECT_EQ(host.system_calls, 1) << "one tick's calls, made before the stop";
  timer.Fire();
  EXPECT_EQ(window.alpha, 200);
}

// A run started while a call hangs (the clinician left setup mode) gives no
// feedback either; in setup mode the preview is left alone.
TEST_F(HostNotAnswering, SetupModeKeepsItsPreviewAndANewRunStartsClear) {
  Start([&] { watched.DisableAutoFade(), watched.ProgressiveAudio(false); });
  watched.unloadMeNow();
  watched.stopFeedback();
  watched.Show();
  watched.SetOpacityLevel(80);
  trace.clear();
  Hangs(0, 2000);
  EXPECT_EQ(Outputs(trace), Trace{"status Quorvane is not answering"});
  EXPECT_EQ(window.alpha, 200);

  trace.clear();
  watched.SetOpacityLevel(80);
  watched.startFeedback();
  EXPECT_EQ(Outputs(trace), (Trace{"alpha 200", "status Quorvane is not answering", "volume 70", "alpha 0"}));
  Returns(0, 4000);
  trace.clear();
  timer.Fire();
  EXPECT_EQ(Outputs(trace), (Trace{"status Receiving data", "alpha 200", "volume 20"}));
}

// Exit while a call is under way, before the deadline and after it: the
// overlay is closed clear at full volume, nothing calls the host on the way
// out, and an answer that comes after changes nothing.
TEST_F(HostNotAnswering, ExitWithACallUnderWayCallsNothingAndLeavesTheOutputsClear) {
  for (const int64_t waited : {1500, 3000}) {
    SCOPED_TRACE(waited);
    Start([&] { watched.DisableAutoFade(), watched.ProgressiveAudio(false); });
    timer.Fire();
    Hangs(0, waited);
    host.asked.clear();
    trace.clear();
    watched.unloadMeNow();  // as ExitProgram does
    EXPECT_EQ(trace, (Trace{"volume 70", "alpha 0", "timer off", "close"}));
    EXPECT_EQ(host.asked, std::vector<std::string>{});
    trace.clear();
    Returns(0, waited + 100);
    EXPECT_EQ(trace, Trace{}) << "the answer after the exit began";
  }
}

// The mode may change between a tick's calls and its answers (the PELOX box
// changed during a run): a step never runs on the answers of another mode's
// calls, and the next ticks ask what the mode needs.
TEST_F(HostNotAnswering, ATickRunsNoStepOnAnotherModesAnswers) {
  host.amplitudes = {std::vector<double>{0, 0, 0, 4.0}};
  Start([&] { options.PELOXActive = 0, watched.ProgressiveAudio(true); });
  EXPECT_EQ(timer.calls, TickCalls::Amplitudes);
  const HostReading asked_amplitudes = timer.Read();
  options.PELOXActive = 1;
  watched.PELOXTickCount = 256;
  trace.clear();
  timer.Tick(asked_amplitudes);
  EXPECT_EQ(Outputs(trace), Trace{"status Receiving data"}) << "no mute from amplitudes";
  EXPECT_EQ(timer.calls, TickCalls::Feedback);
  trace.clear();
  timer.Fire();
  EXPECT_EQ(Outputs(trace), Trace{"volume 0"}) << "PELOX's mute";
}

// Answers taken before a later call hung, and handed over only once the
// host counts as not answering (the UI thread held up meanwhile): while
// it is not answering, nothing follows the host, not even these.
TEST_F(HostNotAnswering, NoAnswerMovesTheOutputsWhileALaterCallHangs) {
  Start([&] { watched.DisableAutoFade(), watched.ProgressiveAudio(false); });
  host.feedback = {2};
  const HostReading before = timer.Read();
  Hangs(0, 2500);  // the call after it: the active state, say
  trace.clear();
  timer.Tick(before);
  EXPECT_EQ(Outputs(trace), Trace{});
  EXPECT_EQ(panel.status, "Quorvane is not answering");
}

}  // namespace
