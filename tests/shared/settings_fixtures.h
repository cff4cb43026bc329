#pragma once
// Records and keys that the settings tests of every layer share, written out
// by hand so that they check the store instead of restating it.

#include <string>
#include <vector>

#include "settings/options.h"

// What a start without a settings file gives.
inline OptionsRecord DefaultOptions() {
  OptionsRecord r;
  r.AudioActive = 1;
  r.VideoActive = 1;
  r.UpdateFrequency = 100;
  r.OpacityInhibit = 100;
  r.AutoFade = 1;
  r.VolumeMaximum = 100;
  return r;
}

// Every saved field away from its default, with negative and extreme
// placements and a VolumeInhibit beyond the 16-bit range.
inline OptionsRecord VariedOptions() {
  OptionsRecord r;
  r.AudioActive = 0;
  r.VideoActive = 1;
  r.UpdateFrequency = 250;
  r.VolumeInhibit = 40000;
  r.OpacityInhibit = 90;
  r.AutoFade = 1;
  r.ProgressiveFeedback = 1;
  r.InvertSound = 0;
  r.DisplayStatistics = 1;
  r.OneSD = 1;
  r.Top = -120;
  r.Left = -32768;
  r.Height = 32767;
  r.Width = 4000;
  r.CPTop = 15;
  r.CPLeft = -1;
  r.CPHeight = 3000;
  r.CPWidth = 2000;
  r.VolumeMaximum = 80;
  r.OpacityMinimum = 10;
  r.InitialiseLumaveilToMinimumOpacity = 1;
  r.PELOXActive = 1;
  r.ClickThrough = 1;
  r.OverlayTop = -120;
  r.OverlayLeft = -76800;  // a monitor left of the primary, beyond 16 bits
  r.OverlayHeight = 32767;
  r.OverlayWidth = 4000;
  r.PanelTop = 15;
  r.PanelLeft = 60000;
  r.PanelHeight = 3000;
  r.PanelWidth = 2000;
  r.PlacementDpi = 120;
  r.Cover = 1;
  r.CoverMonitor = "\\\\.\\DISPLAY2";
  r.CoverMonitorPath = "\\\\?\\DISPLAY#DEL41B8#5&2f4b7a1&0&UID4355#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
  r.CoverMonitorName = "DELL U2720Q";
  r.FramedTop = 300;
  r.FramedLeft = 45000;
  r.FramedHeight = 9000;
  r.FramedWidth = 12000;
  r.HostCallsOnUiThread = 1;
  return r;
}

// The keys a save writes, in the order it writes them.
inline const std::vector<std::string> kSavedKeys = {
    "AudioActive", "VideoActive", "UpdateFrequency", "VolumeInhibit", "OpacityInhibit", "AutoFade",
    "ProgressiveFeedback", "InvertSound", "DisplayStatistics", "OneSD", "Top", "Left", "Height",
    "Width", "CPTop", "CPLeft", "CPHeight", "CPWidth", "VolumeMaximum", "OpacityMinimum",
    "InitialiseLumaveilToMinimumOpacity", "PELOXActive"};

// The keys of section "Extras", in the order a save writes them after those.
inline const std::vector<std::string> kExtrasKeys = {
    "ClickThrough", "OverlayTop",   "OverlayLeft", "OverlayHeight", "OverlayWidth", "PanelTop",
    "PanelLeft",    "PanelHeight",  "PanelWidth",  "PlacementDpi",  "Cover",        "CoverMonitor",
    "CoverMonitorPath", "CoverMonitorName", "FramedTop",    "FramedLeft",   "FramedHeight", "FramedWidth",
    "OverlayMonitor", "OverlayMonitorPath", "OverlayMonitorName", "HostCallsOnUiThread"};
