#pragma once
// SetVolume: every change of the system's output volume, capped at the
// user's maximum and sent down the path chosen at start-up. The endpoint
// path keeps its object between calls and looks the device up afresh only
// when the object may no longer stand for the default device.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "diagnostics/crash_report.h"
#include "diagnostics/diagnostic_log.h"
#include "diagnostics/startup_facts.h"
#include "settings/options.h"

// Answers of the audio system (HRESULTs) that SetVolume tells apart.
inline constexpr int32_t kAudioOk = 0;
inline constexpr int32_t kAudioNotImplemented = static_cast<int32_t>(0x80004001);  // E_NOTIMPL
inline constexpr int32_t kAudioNotTaken = static_cast<int32_t>(0x80004005);       // E_FAIL: the mixer set nothing

// The endpoint volume object (CAudioEndpointVolume).
class EndpointVolume {
 public:
  virtual ~EndpointVolume() = default;
  virtual void SetMasterVolumeLevelScalar(float level) = 0;
  // 0.0-1.0; 0 where the call failed (LatestResult tells).
  [[nodiscard]] virtual float GetMasterVolumeLevelScalar() = 0;
  // The answer of the latest call into the audio system: construction's
  // until a method has called through.
  [[nodiscard]] virtual int32_t LatestResult() const = 0;
  // The kind of the device it opened and the bus it is on, for the log;
  // empty for none. Never its name, which may be a person's.
  [[nodiscard]] virtual AudioDevice Device() const { return {}; }
};

// A default device change as Core Audio reports it, numbered as its
// EDataFlow and ERole.
enum class DeviceFlow : int32_t { Render = 0, Capture = 1 };
enum class DeviceRole : int32_t { Console = 0, Multimedia = 1, Communications = 2 };

// Counts the changes of the one device the endpoint path uses: the default
// render device for the console role. Written on the audio system's
// notification thread, read by SetVolume on the UI thread.
class DefaultDeviceChanges {
 public:
  void OnDefaultDeviceChanged(DeviceFlow flow, DeviceRole role) noexcept;
  [[nodiscard]] uint32_t Count() const noexcept { return count_.load(); }

 private:
  std::atomic<uint32_t> count_{0};
};

// Watches the default render device from its start until it is ended; no
// notification arrives after that.
class DefaultDeviceWatch {
 public:
  virtual ~DefaultDeviceWatch() = default;
  // The count of changes seen so far (DefaultDeviceChanges::Count).
  [[nodiscard]] virtual uint32_t Changes() const = 0;
};

// Where SetVolume's two paths lead.
class VolumePaths {
 public:
  virtual ~VolumePaths() = default;
  // Starts watching the default render device; nullptr when the system
  // cannot tell of its changes.
  [[nodiscard]] virtual std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() = 0;
  // A new endpoint object, which looks up the default render endpoint afresh.
  [[nodiscard]] virtual std::unique_ptr<EndpointVolume> NewEndpointVolume() = 0;
  // The legacy mixer: -1 when set or audio is off, 0 otherwise.
  [[nodiscard]] virtual int16_t SetMixerVolume(int32_t& level) = 0;
  // The MMRESULT of the winmm call that failed in the latest mixer call;
  // 0 when none failed. For the diagnostics log only.
  [[nodiscard]] virtual uint32_t LatestMixerAnswer() const { return 0; }
};

// An endpoint object made ahead, on the thread that will use it, for a
// moment when making one may not be possible (the fault path, the watch of
// a UI thread that stands still, perhaps holding the loader's lock). It
// follows the default render device: used after a change of that device
// (headphones plugged in), it is made anew for the new one.
class FollowedEndpoint {
 public:
  // Makes the watch on the default device, then the object.
  explicit FollowedEndpoint(VolumePaths& paths);
  FollowedEndpoint(const FollowedEndpoint&) = delete;
  FollowedEndpoint& operator=(const FollowedEndpoint&) = delete;

  // The object for the default device as it is now; made_now: whether it
  // was made for this call, as the device changed since or no watch could
  // tell.
  [[nodiscard]] EndpointVolume& Now(bool* made_now = nullptr);

 private:
  VolumePaths& paths_;
  std::unique_ptr<DefaultDeviceWatch> watch_;  // declared first: ends after the object
  std::unique_ptr<EndpointVolume> endpoint_;
  uint32_t changes_ = 0;
};

// Told of every level that reaches a path while audio output is on, just
// before and just after: what the guardian needs to restore full volume
// when the program cannot, whenever it comes to that.
class VolumeWatch {
 public:
  virtual ~VolumeWatch() = default;
  // level: as sent, capped; cap: Options.VolumeMaximum now.
  virtual void VolumeSending(int32_t level, int32_t cap) = 0;
  // taken: the path took it; read_back: the device's level in hundredths
  // of a point, read just after a set that the device took (kept while the
  // level stays the same), nullopt where it cannot be read.
  virtual void VolumeSent(int32_t level, bool taken, std::optional<int32_t> read_back) = 0;
};

// Kept by the overlay form: SetVolume, its endpoint object and the watch on
// the default device.
class VolumeOutput {
 public:
  // log: the diagnostics log, or nullptr.
  VolumeOutput(const OptionsRecord& options, VolumePaths& paths, DiagnosticLog* log = nullptr)
      : options_(options), paths_(paths), log_(log) {}

  // Lowers level in place to Options.VolumeMaximum, then sets the volume
  // while audio output is on. 0 on the endpoint path, the mixer's result on
  // the other.
  int16_t SetVolume(int32_t& level);

  // Ends the endpoint object, then the watch; a later call starts afresh.
  void Release();

  // From now on every level that reaches a path is told to watch (not owned).
  void WatchedBy(VolumeWatch* watch) { volume_watch_ = watch; }
  // The last level that reached a path, sent again: someone else set the
  // device meanwhile (the guardian, while the UI thread stood still), so
  // what the program believes set is no longer so. Nothing before the first.
  void SendAgain();

  // From Hold to SendHeld, a call only caps its level and keeps it (and
  // gives 0): the latest kept level goes out at SendHeld. Start-up holds its
  // calls until the panel shows, so that the audio system loads after the
  // panel is in sight, not before.
  void Hold() { holding_ = true; }
  void SendHeld();

  // After a fault, from the fault path's volume thread while the UI thread
  // stands still (it faulted, or was suspended): full volume, capped as at
  // exit, where audio output is on and the program has asked for any volume
  // (before that the settings may not even be loaded). Through own, the
  // endpoint that thread made in its own apartment once the panel showed
  // (the UI thread's kept object belongs to the UI thread's apartment),
  // made anew there should the default device have changed since; then, or
  // when own does not take the level, a new one. Tells the log nothing: it
  // may be what faulted.
  [[nodiscard]] FaultVolume RestoreAfterFault(FollowedEndpoint* own);

  // Its LatestResult is the answer of the latest set call, or of the
  // construction that the set call could not go through.
  [[nodiscard]] const EndpointVolume* EndpointVolumeObject() const { return endpoint_.get(); }

 private:
  // Lowers level to Options.VolumeMaximum.
  void Cap(int32_t& level) const;
  [[nodiscard]] bool NeedsLookup() const;
  // A new endpoint object, and a watch when there is none.
  void LookUp();
  // What the diagnostics log is told of a call that reached a path: each
  // new level, and each answer; the texts of a failure are made only for one.
  void NoteLevel(int32_t level);
  void NoteFailure(std::string_view path, std::string_view level_text, std::string_view why);
  void NoteSuccess();
  // The level on its way down a path, then as it reached it, for the
  // watch; answer: the set's.
  void TellWatchSending(int32_t level);
  void TellWatch(int32_t level, int32_t answer);

  const OptionsRecord& options_;
  VolumePaths& paths_;
  DiagnosticLog* log_;  // not owned
  bool asked_ = false;  // a call came, held or not
  bool holding_ = false;
  std::optional<int32_t> held_;
  std::optional<int32_t> logged_level_;
  bool failing_ = false;  // the latest call the log heard of failed
  std::optional<std::string> told_output_;  // the audio output as the log last told it
  std::unique_ptr<DefaultDeviceWatch> watch_;  // declared first: ends after the object
  std::unique_ptr<EndpointVolume> endpoint_;
  uint32_t changes_at_lookup_ = 0;
  bool usable_ = false;  // the object was opened and no answer since discredits it
  VolumeWatch* volume_watch_ = nullptr;  // not owned
  std::optional<int32_t> sent_;  // the last level that reached a path
  // The device's level read back after a set, for the level and the object
  // it was read with.
  std::optional<int32_t> read_back_;
  std::optional<int32_t> read_back_level_;
  const EndpointVolume* read_back_object_ = nullptr;
};

// level / 100 in single precision: 33 gives 0.33f, 100 gives 1.0f.
[[nodiscard]] float LevelToScalar(int32_t level);

// Whether a set's answer counts as the level set, for the guardian. A
// system that does not implement the call (Wine's endpoint) answers the
// guardian's own set the same way, so counting its level as set costs
// nothing.
[[nodiscard]] bool VolumeTaken(int32_t answer);

// A device's level as Core Audio gives it (a scalar 0.0-1.0), in
// hundredths of a point: 0.2f gives 2000; nullopt outside that range.
[[nodiscard]] std::optional<int32_t> ScalarHundredths(float scalar);

// The device's level now, read through endpoint, in hundredths of a point
// (ScalarHundredths); nullopt where the read is refused. The one reading
// of the program's read-back, its watch's and the guardian's, so that the
// guardian compares like with like.
[[nodiscard]] std::optional<int32_t> ReadDeviceLevel(EndpointVolume& endpoint);

// The mixer control value for a level 0-100 and the control's maximum:
// level x maximum / 100, halves to even. The product is formed in 64 bits,
// so no maximum overflows; a negative maximum gives nullopt.
[[nodiscard]] std::optional<uint32_t> MixerValue(int32_t level, int32_t maximum);
