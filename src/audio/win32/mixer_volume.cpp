/*
 * Sets the volume of the speakers line with winmm mixer calls, which go through a table of
 * function pointers. SetMixerVolume opens the mixer, FindSpeakersVolume asks for the line and then
 * for its volume control, MixerValue turns the level into the control's units, and the last call
 * sends that number. The steps share one result variable, and the first failure ends the run with
 * its code left there. MixerHandle and GlobalBuffer release what was obtained on every way out.
 */
#include "audio/win32/mixer_volume.h"

#include <cstring>
#include <memory>
#include <optional>

#include "audio/volume_output.h"
#include "win32/winmm.h"

// The entries are matched to WinmmFunctions by position. GlobalLock and GlobalFree have the same
// signature, so the compiler would not notice those two being swapped.
const WinmmFunctions kWinmm = {
    winmm::mixerOpen,  winmm::mixerGetLineInfoA, winmm::mixerGetLineControlsA, winmm::mixerSetControlDetails,
    winmm::mixerClose, ::GlobalAlloc,            ::GlobalLock,                 ::GlobalFree,
};

namespace {

// In the 32-bit build the records have the layout the mixer has always had.
#ifndef _WIN64
static_assert(sizeof(MIXERLINEA) == 168);
static_assert(sizeof(MIXERLINECONTROLSA) == 24);
static_assert(sizeof(MIXERCONTROLDETAILS) == 24);
#endif
static_assert(kControlBufferSize == 152);
static_assert(offsetof(MIXERCONTROLA, dwControlID) == 4);
// The control's maximum, read as a signed 32-bit number; its minimum is
// taken to be 0 and not read.
constexpr size_t kMaximumOffset = 104;
// Five 4-byte fields and names of 16 and 64 bytes put Bounds at 100; lMaximum lies 4 further on,
// at 104.
static_assert(offsetof(MIXERCONTROLA, Bounds) + offsetof(decltype(MIXERCONTROLA::Bounds), lMaximum) ==
              kMaximumOffset);

// Closes the mixer once, and only if mixerOpen stored a handle. Copying is barred because two
// owners would close the same handle twice.
class MixerHandle {
 public:
  explicit MixerHandle(const WinmmFunctions& api) : api_(api) {}
  MixerHandle(const MixerHandle&) = delete;
  MixerHandle& operator=(const MixerHandle&) = delete;
  ~MixerHandle() {
    if (handle_ != nullptr) api_.mixerClose(handle_);
  }
  // For mixerOpen to write into. Use it once per object: a second open would overwrite the first
  // handle, which would then stay open.
  HMIXER* Receive() { return &handle_; }
  [[nodiscard]] HMIXEROBJ Object() const { return reinterpret_cast<HMIXEROBJ>(handle_); }

 private:
  const WinmmFunctions& api_;
  HMIXER handle_ = nullptr;
};

// Zero-filled fixed memory, freed when the owner goes.
class GlobalBuffer {
 public:
  // Without GMEM_MOVEABLE the block is fixed, so no GlobalUnlock has to come before GlobalFree.
  GlobalBuffer(const WinmmFunctions& api, SIZE_T size)
      : api_(api), memory_(api.GlobalAlloc(GMEM_ZEROINIT, size)) {}
  GlobalBuffer(const GlobalBuffer&) = delete;
  GlobalBuffer& operator=(const GlobalBuffer&) = delete;
  ~GlobalBuffer() {
    if (memory_ != nullptr) api_.GlobalFree(memory_);
  }
  // Null stands for a failed allocation as well as a failed lock, so callers test one pointer.
  [[nodiscard]] void* Lock() const { return memory_ != nullptr ? api_.GlobalLock(memory_) : nullptr; }

 private:
  const WinmmFunctions& api_;
  HGLOBAL memory_;
};

struct VolumeControl {
  DWORD id;
  int32_t maximum;
};

// The caller reads answer when nothing is returned: it holds the code of the query that failed, or
// MMSYSERR_NOMEM for the buffer.
std::optional<VolumeControl> FindSpeakersVolume(const MixerHandle& mixer, const WinmmFunctions& api,
                                                MMRESULT& answer) {
  MIXERLINEA line{};
  line.cbStruct = sizeof(line);
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  answer = api.mixerGetLineInfoA(mixer.Object(), &line, MIXER_GETLINEINFOF_COMPONENTTYPE);
  if (answer != MMSYSERR_NOERROR) return std::nullopt;

  const GlobalBuffer buffer(api, kControlBufferSize);
  void* control_memory = buffer.Lock();
  if (control_memory == nullptr) {
    answer = MMSYSERR_NOMEM;
    return std::nullopt;
  }
  MIXERLINECONTROLSA controls{};
  controls.cbStruct = sizeof(controls);
  controls.dwLineID = line.dwLineID;
  controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
  controls.cControls = 1;
  // Must not exceed what was allocated above, since the mixer writes the control there.
  controls.cbmxctrl = kControlBufferSize;
  controls.pamxctrl = static_cast<MIXERCONTROLA*>(control_memory);
  // ONEBYTYPE selects the control by dwLineID and dwControlType, so both must be filled in first.
  answer = api.mixerGetLineControlsA(mixer.Object(), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE);
  if (answer != MMSYSERR_NOERROR) return std::nullopt;
  unsigned char control[kControlBufferSize];
  std::memcpy(control, control_memory, sizeof(control));
  VolumeControl found{};
  std::memcpy(&found.id, control + offsetof(MIXERCONTROLA, dwControlID), sizeof(found.id));
  std::memcpy(&found.maximum, control + kMaximumOffset, sizeof(found.maximum));
  return found;
}

}  // namespace

int16_t SetMixerVolume(const int32_t& level, const OptionsRecord& options, const WinmmFunctions& api,
                       MMRESULT* answer) {
  MMRESULT ignored = MMSYSERR_NOERROR;
  MMRESULT& result = answer != nullptr ? *answer : ignored;
  // Reset before the early returns, so a level of 101 gives 0 with MMSYSERR_NOERROR. With audio
  // off the level is not looked at, and even 101 gives -1.
  result = MMSYSERR_NOERROR;
  if (options.AudioActive == 0) return -1;
  if (level < 0 || level > 100) return 0;

  // Declared before the value's buffer, so it is destroyed after it: the mixer is closed last.
  MixerHandle mixer(api);
  result = api.mixerOpen(mixer.Receive(), 0, 0, 0, 0);
  if (result != MMSYSERR_NOERROR) return 0;
  const std::optional<VolumeControl> control = FindSpeakersVolume(mixer, api, result);
  if (!control) return 0;
  // A maximum that reads as negative is no volume range we can scale into.
  const std::optional<uint32_t> value = MixerValue(level, control->maximum);
  if (!value) {
    result = MMSYSERR_INVALPARAM;
    return 0;
  }

  const GlobalBuffer buffer(api, sizeof(MIXERCONTROLDETAILS_UNSIGNED));
  void* value_memory = buffer.Lock();
  if (value_memory == nullptr) {
    result = MMSYSERR_NOMEM;
    return 0;
  }
  std::memcpy(value_memory, &*value, sizeof(*value));
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = control->id;
  details.cChannels = 1;  // one value for every channel
  details.cMultipleItems = 0;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = value_memory;
  result = api.mixerSetControlDetails(mixer.Object(), &details, MIXER_SETCONTROLDETAILSF_VALUE);
  return result == MMSYSERR_NOERROR ? -1 : 0;
}
