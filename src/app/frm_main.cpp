#include "app/frm_main.h"

#include <string>

#include "host/host_codes.h"
#include "settings/number_text.h"

namespace {

std::string ValueLabel(int value, std::string_view unit) {
  return "(" + std::to_string(value) + std::string(unit) + ")";
}

}  // namespace

frmMain::frmMain(Services services) : s_(std::move(services)) {
  for (const ControlSpec& entry : kPanelLayout) {
    if (entry.kind == ControlKind::Label) static_cast<ui::Label&>(ControlAt(entry.id)).SetText(entry.caption);
  }
  WireHandlers();
}

void frmMain::WireHandlers() {
  btnExit.Click = [this] { ExitProgram(); };

  // Each box writes its setting the moment its state changes.
  const struct {
    ui::CheckBox* box;
    int16_t OptionsRecord::*field;
  } boxes[] = {
      {&CheckVideoActive, &OptionsRecord::VideoActive},
      {&CheckAudioActive, &OptionsRecord::AudioActive},
      {&CheckAutoFade, &OptionsRecord::AutoFade},
      {&CheckPELOX, &OptionsRecord::PELOXActive},
      {&CheckAutoAdjust, &OptionsRecord::ProgressiveFeedback},
      {&CheckInvertSound, &OptionsRecord::InvertSound},
      {&CheckDisplayStatistics, &OptionsRecord::DisplayStatistics},
      {&checkOneSD, &OptionsRecord::OneSD},
      {&CheckInitialiseLumaveilToMinimumOpacity, &OptionsRecord::InitialiseLumaveilToMinimumOpacity},
  };
  for (const auto& b : boxes) {
    b.box->Click = [this, box = b.box, field = b.field] {
      s_.options.*field = static_cast<int16_t>(box->Value());
    };
  }

  // Each slider shows its position in its label, then writes its setting.
  const struct {
    ui::Slider* slider;
    ui::Label* label;
    std::string_view unit;
    int16_t OptionsRecord::*field;  // null for the 32-bit VolumeInhibit
  } sliders[] = {
      {&SliderUpdateFrequency, &LabelUpdateFrequency, "mS", &OptionsRecord::UpdateFrequency},
      {&SliderVolumeInhibit, &LabelInhibitVolume, "%", nullptr},
      {&SliderVolumeMaximum, &LabelVolumeMaximum, "%", &OptionsRecord::VolumeMaximum},
      {&SliderMinimumOpacity, &LabelMinimumOpacity, "%", &OptionsRecord::OpacityMinimum},
      {&SliderOpacityInhibit, &LabelInhibitOpacity, "%", &OptionsRecord::OpacityInhibit},
  };
  for (const auto& sl : sliders) {
    sl.slider->Scroll = [this, sl] {
      const int position = sl.slider->Position();
      sl.label->SetText(ValueLabel(position, sl.unit));
      if (sl.field != nullptr) {
        s_.options.*(sl.field) = static_cast<int16_t>(position);
      } else {
        s_.options.VolumeInhibit = position;
      }
    };
  }
}

bool frmMain::Load() {
  OptionsRecord& o = s_.options;

  s_.window.SetHeight(kPanelLoadHeight);

  int32_t major = 0, minor = 0, revision = 0;
  s_.host.ReportVersion(major, minor, revision);
  const bool supported = IsSupportedHostVersion(major, minor, revision);

  if (s_.platform.MarkerExists()) {
    if (s_.platform.AskYesNo(kSecondCopyQuestion) == MessageAnswer::No) {
      s_.platform.EndProcess(kExitUserDeclined);
      return false;
    }
  } else {
    s_.platform.CreateMarker();
  }

  if (!supported) {
    s_.platform.ShowStop(kUnsupportedHostMessage);
    s_.platform.EndProcess(kExitUnsupportedHost);
    return false;
  }

  LoadOptions(o, s_.settings, s_.decimal_separator);
  ClampOptions(o);

  CheckPELOX.SetValue(o.PELOXActive);

  // A placement that no monitor shows any more would leave the panel out of
  // reach: then it opens at its design place, as if none were recorded.
  if (o.CPWidth > 0 && s_.window.MeetsAnyMonitor(o.CPLeft, o.CPTop, o.CPWidth, o.CPHeight)) {
    s_.window.SetLeft(o.CPLeft);
    s_.window.SetTop(o.CPTop);
    s_.window.SetWidth(o.CPWidth);
    s_.window.SetHeight(o.CPHeight);
  }

  const ProgramVersion v = s_.platform.Version();
  s_.window.SetCaption("Quorvane Lumaveil v" + std::to_string(v.major) + "." +
                       std::to_string(v.minor) + "." + std::to_string(v.revision));
  StartupCaption = s_.window.Caption();

  CheckAudioActive.SetValue(o.AudioActive);
  CheckVideoActive.SetValue(o.VideoActive);
  CheckAutoFade.SetValue(o.AutoFade);
  CheckAutoAdjust.SetValue(o.ProgressiveFeedback);
  checkOneSD.SetValue(o.OneSD);
  CheckInvertSound.SetValue(o.InvertSound);
  CheckDisplayStatistics.SetValue(o.DisplayStatistics);
  CheckInitialiseLumaveilToMinimumOpacity.SetValue(o.InitialiseLumaveilToMinimumOpacity);

  SliderUpdateFrequency.SetPosition(o.UpdateFrequency);
  SliderVolumeInhibit.SetPosition(o.VolumeInhibit);
  SliderOpacityInhibit.SetPosition(o.OpacityInhibit);
  SliderVolumeMaximum.SetPosition(o.VolumeMaximum);
  SliderMinimumOpacity.SetPosition(o.OpacityMinimum);

  LabelUpdateFrequency.SetText(ValueLabel(SliderUpdateFrequency.Position(), "mS"));
  LabelInhibitVolume.SetText(ValueLabel(SliderVolumeInhibit.Position(), "%"));
  LabelInhibitOpacity.SetText(ValueLabel(SliderOpacityInhibit.Position(), "%"));
  LabelVolumeMaximum.SetText(ValueLabel(SliderVolumeMaximum.Position(), "%"));
  LabelMinimumOpacity.SetText(ValueLabel(SliderMinimumOpacity.Position(), "%"));

  lblStatus.SetVisible(false);
  FeedbackRunning = false;
  OverlayShown = false;

  if (o.AudioActive == 0) SliderVolumeInhibit.SetEnabled(false);
  if (o.VideoActive == 0) SliderOpacityInhibit.SetEnabled(false);

  o.UseEndpointVolume = s_.platform.IsWindowsNT6() ? -1 : 0;

  LockOutputControls();
  StartRun();
  return true;
}

void frmMain::StartRun() {
  s_.host.qvAPISetLumaveilStatus(1);
  if (!OverlayShown) s_.overlay.Show();
  OverlayShown = true;
  FeedbackRunning = true;
  s_.window.SetHeight(kPanelRunHeight);
  lblStatus.SetVisible(true);

  if (CheckAutoAdjust.Value() == 1) {
    s_.overlay.ProgressiveAudio(true);
  } else if (CheckPELOX.Value() == 1) {
    s_.overlay.PELOXActive(true);
    s_.overlay.ProgressiveAudio(false);
  } else if (CheckAutoFade.Value() == 1) {
    s_.overlay.EnableAutoFade();
    s_.overlay.ProgressiveAudio(false);
  } else {
    s_.overlay.ProgressiveAudio(false);
  }

  s_.overlay.SetOpacityLevel(s_.options.OpacityInhibit);
  s_.overlay.initialiseInstrumentID();
  s_.overlay.startFeedback();
  s_.overlay.SetFocus();
  SetupMode = false;
  LockOutputControls();
}

void frmMain::LockOutputControls() {
  if (CheckPELOX.Value() == 1 || CheckAutoFade.Value() == 1) FrameUpdateFrequency.SetVisible(false);
  SliderVolumeInhibit.SetEnabled(false);
  SliderOpacityInhibit.SetEnabled(false);
  CheckVideoActive.SetEnabled(false);
  CheckAudioActive.SetEnabled(false);
  CheckAutoFade.SetEnabled(false);
  CheckAutoAdjust.SetEnabled(false);
}

void frmMain::RecordPlacement() {
  OptionsRecord& o = s_.options;
  o.CPTop = ToTwip16(s_.window.Top());
  o.CPLeft = ToTwip16(s_.window.Left());
  o.CPHeight = ToTwip16(s_.window.Height());
  o.CPWidth = ToTwip16(s_.window.Width());
}

void frmMain::ExitProgram() {
  if (FeedbackRunning || SetupMode) s_.overlay.unloadMeNow();
  RecordPlacement();
  SaveOptions(s_.options, s_.settings);
  if (s_.platform.MarkerExists()) s_.platform.DeleteMarker();
  s_.platform.EndProcess(0);
}

ui::Control& frmMain::ControlAt(ControlId id) {
  using enum ControlId;
  switch (id) {
    case btnSetup: return this->btnSetup;
    case btnExit: return this->btnExit;
    case lblStatus: return this->lblStatus;
    case FrameVolume: return this->FrameVolume;
    case Label1: return this->Label1;
    case SliderVolumeInhibit: return this->SliderVolumeInhibit;
    case LabelInhibitVolume: return this->LabelInhibitVolume;
    case Label2: return this->Label2;
    case SliderVolumeMaximum: return this->SliderVolumeMaximum;
    case LabelVolumeMaximum: return this->LabelVolumeMaximum;
    case FrameOpacity: return this->FrameOpacity;
    case Label3: return this->Label3;
    case SliderMinimumOpacity: return this->SliderMinimumOpacity;
    case LabelMinimumOpacity: return this->LabelMinimumOpacity;
    case Label5: return this->Label5;
    case SliderOpacityInhibit: return this->SliderOpacityInhibit;
    case LabelInhibitOpacity: return this->LabelInhibitOpacity;
    case CheckInitialiseLumaveilToMinimumOpacity: return this->CheckInitialiseLumaveilToMinimumOpacity;
    case FrameUpdateFrequency: return this->FrameUpdateFrequency;
    case Label7: return this->Label7;
    case SliderUpdateFrequency: return this->SliderUpdateFrequency;
    case LabelUpdateFrequency: return this->LabelUpdateFrequency;
    case Frame1: return this->Frame1;
    case CheckVideoActive: return this->CheckVideoActive;
    case CheckAudioActive: return this->CheckAudioActive;
    case CheckAutoFade: return this->CheckAutoFade;
    case CheckPELOX: return this->CheckPELOX;
    case FrameProgressiveAudio: return this->FrameProgressiveAudio;
    case CheckAutoAdjust: return this->CheckAutoAdjust;
    case CheckInvertSound: return this->CheckInvertSound;
    case CheckDisplayStatistics: return this->CheckDisplayStatistics;
    case checkOneSD: return this->checkOneSD;
  }
  return this->btnSetup;  // unreachable for ids of the layout
}
