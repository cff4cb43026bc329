/*
 * Runs the endpoint volume wrapper, the default-device watch, the guardian's level reading and the
 * volume output against fake Core Audio objects, and checks them largely by the text of the calls
 * they make. A test arranges the answers in its CoreAudioWorld, runs the code with
 * FakeCoCreateInstance in place of the system's function, then compares the journal with the lines
 * it expects. Releases are journalled too, so the inner scopes matter: closing one destroys the
 * object, and the lines after a mark show its teardown order. g_world must point to the test's
 * world while any fake lives.
 */
#include "audio/win32/audio_endpoint_volume.h"
#include "audio/win32/default_device_watch.h"
#include "endpoint_volume_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_core_audio.h"
#include "guardian/win32/guardian_process.h"

using Journal = std::vector<std::string>;

namespace {

// Must match FakeCoCreateInstance's line exactly: class id, outer object, class context, interface
// id. Context 1 is CLSCTX_INPROC_SERVER.
const std::string kCreate =
    "CoCreateInstance {BCDE0395-E52F-467C-8E3D-C4579291692E} null 1 {A95664D2-9614-4F35-A746-DE8DB63617E6}";
// The two numbers are the data flow and the role: eRender and eConsole are both 0.
const std::string kDefault = "GetDefaultAudioEndpoint 0 0";
// Interface id, class context and parameters, as FakeDevice notes them; 23 is CLSCTX_ALL (1 + 2 +
// 4 + 16).
const std::string kActivate = "Activate {5CDF2C82-841E-4546-9722-0CF74078229A} 23 null";
// The event context the wrapper hands to its setters and step methods; a call that passed none
// would be journalled with "null" instead.
const std::string kContext = "{5929DCA2-52B8-449B-8A58-FDF6750634DA}";

// GoogleTest builds a new fixture for each test, so the world starts with its default answers and
// an empty journal.
class EndpointVolumeTest : public testing::Test {
 protected:
  // Has to come before the first fake is made, since a fake counts itself in g_world as it is
  // constructed.
  void SetUp() override { g_world = &world; }
  void TearDown() override {
    // The test body's locals are already destroyed here, so a count above zero is a leaked
    // reference. A negative count would mean that a world was replaced while its fakes were alive.
    EXPECT_EQ(world.live_objects, 0) << "every fake released";
    g_world = nullptr;
  }
  // The journal from a mark on.
  Journal Since(size_t mark) const { return Journal(world.journal.begin() + mark, world.journal.end()); }

  // Held by value and also replaced by assignment within some tests; its address stays the same,
  // so g_world remains valid.
  CoreAudioWorld world;
};

using I = EndpointVolumeProbe;

// Walks the whole successful path: three calls to construct, one to set the level, three releases.
TEST_F(EndpointVolumeTest, FullConstructionSetsTheScalarWithTheEventContextAndReleasesInOrder) {
  {
    CAudioEndpointVolume volume(FakeCoCreateInstance);
    EXPECT_EQ(world.journal, (Journal{kCreate, kDefault, kActivate}));
    EXPECT_TRUE(I::HasEnumerator(volume) && I::HasDevice(volume) && I::HasVolume(volume));
    EXPECT_EQ(I::LastResult(volume), S_OK);

    volume.SetMasterVolumeLevelScalar(0.5f);
    EXPECT_EQ(world.journal.back(), "SetMasterVolumeLevelScalar 0.5 " + kContext);
    EXPECT_EQ(world.master_scalar, 0.5f);
    EXPECT_EQ(I::LastResult(volume), S_OK);
  }
  // Three construction lines and one setter line come first, so index 4 is where teardown begins.
  EXPECT_EQ(Since(4), (Journal{"Release Device", "Release Volume", "Release Enumerator"}));
}

// Each case breaks one step of the chain enumerator, device, volume, and expects no call beyond
// the broken step. The flags tell which interfaces were obtained before it, and the teardown
// journal must release just those.
TEST_F(EndpointVolumeTest, AFailingStepEndsConstructionAndTeardownReleasesWhatWasObtained) {
  constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  struct Case {
    const char* name;
    std::function<void(CoreAudioWorld&)> arrange;
    Journal construction;
    bool enumerator, device;
    HRESULT last;
    // The device goes before the enumerator wherever both were obtained. In the S_FALSE case the
    // fake still hands out a device, so it has to be released although construction stopped there.
    Journal teardown;
  } const cases[] = {
      {"no enumerator", [](CoreAudioWorld& w) { w.create_result = REGDB_E_CLASSNOTREG; },
       {kCreate}, false, false, REGDB_E_CLASSNOTREG, {}},
      {"no default render device",
       [&](CoreAudioWorld& w) {
         w.default_endpoint_result = kNotFound;
         // With no device object handed out, teardown has just the enumerator to release.
         w.default_endpoint_gives_device = false;
       },
       {kCreate, kDefault}, true, false, kNotFound, {"Release Enumerator"}},
      {"a success code that is not S_OK counts as failure",
       [](CoreAudioWorld& w) { w.default_endpoint_result = S_FALSE; },
       {kCreate, kDefault}, true, true, S_FALSE, {"Release Device", "Release Enumerator"}},
      {"no volume interface", [](CoreAudioWorld& w) { w.activate_result = E_NOINTERFACE; },
       {kCreate, kDefault, kActivate}, true, true, E_NOINTERFACE,
       {"Release Device", "Release Enumerator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets the journal, the answers and the live count together. This is sound because the
    // previous case's object was destroyed at the end of its inner scope.
    world = CoreAudioWorld{};
    c.arrange(world);
    {
      CAudioEndpointVolume volume(FakeCoCreateInstance);
      EXPECT_EQ(world.journal, c.construction);
      EXPECT_EQ(I::HasEnumerator(volume), c.enumerator);
      EXPECT_EQ(I::HasDevice(volume), c.device);
      EXPECT_FALSE(I::HasVolume(volume));
      EXPECT_EQ(I::LastResult(volume), c.last);

      // Without a volume interface nothing is called and the volume stays.
      volume.SetMasterVolumeLevelScalar(0.9f);
      volume.SetMute(1);
      volume.VolumeStepUp();
      // The world's own mute is 1 and its scalar 0.25, so the zeros here show that the getters
      // answered without reaching an endpoint.
      EXPECT_EQ(volume.GetMute(), 0);
      EXPECT_EQ(volume.GetMasterVolumeLevelScalar(), 0.0f);
      EXPECT_EQ(world.journal, c.construction);
      EXPECT_EQ(world.master_scalar, 0.25f);
      // The ignored calls must not overwrite the HRESULT that ended construction, which is what
      // tells why there is no volume.
      EXPECT_EQ(I::LastResult(volume), c.last);
    }
    // The ignored calls added no lines, so the construction's length is also the index where
    // teardown starts.
    EXPECT_EQ(Since(c.construction.size()), c.teardown);
    EXPECT_EQ(world.live_objects, 0);
  }
}

// The wrapper neither clamps nor filters: 1.5 reaches the endpoint as 1.5, and the refusal comes
// back as the last result. The fake journals a call before it judges it, which is why a refused
// scalar can be seen here.
TEST_F(EndpointVolumeTest, ScalarsOutsideTheRangeAreRefusedAndTheVolumeStays) {
  CAudioEndpointVolume volume(FakeCoCreateInstance);
  const struct {
    float scalar;
    const char* text;
  } refused[] = {{-0.05f, "-0.05"}, {1.5f, "1.5"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.text);
    volume.SetMasterVolumeLevelScalar(r.scalar);
    EXPECT_EQ(world.journal.back(), "SetMasterVolumeLevelScalar " + std::string(r.text) + " " + kContext);
    EXPECT_EQ(I::LastResult(volume), E_INVALIDARG);
    EXPECT_EQ(world.master_scalar, 0.25f);
  }
}

// The cases run in order on one object, and the order counts: the scalar getter expects the
// initial 0.25, so it has to stay ahead of the case that sets 0.33.
TEST_F(EndpointVolumeTest, EveryMethodForwardsOneCallWithItsArguments) {
  CAudioEndpointVolume volume(FakeCoCreateInstance);
  // A made-up address that is passed along and printed but not dereferenced. The fake prints it in
  // decimal, so 0x1234 appears as 4660.
  auto* callback = reinterpret_cast<IAudioEndpointVolumeCallback*>(uintptr_t{0x1234});
  struct Case {
    std::function<void()> call;
    std::string forwarded;
  } const cases[] = {
      {[&] { EXPECT_EQ(volume.GetChannelCount(), 2); }, "GetChannelCount"},
      {[&] { EXPECT_EQ(volume.GetChannelVolumeLevel(1), -3.0f); }, "GetChannelVolumeLevel 1"},
      {[&] { EXPECT_EQ(volume.GetChannelVolumeLevelScalar(0), 0.75f); }, "GetChannelVolumeLevelScalar 0"},
      {[&] { EXPECT_EQ(volume.GetMasterVolumeLevel(), -6.5f); }, "GetMasterVolumeLevel"},
      {[&] { EXPECT_EQ(volume.GetMasterVolumeLevelScalar(), 0.25f); }, "GetMasterVolumeLevelScalar"},
      {[&] { EXPECT_EQ(volume.GetMute(), 1) << "the endpoint's 1, not -1"; }, "GetMute"},
      {[&] {
         // Starts from 1, which is none of the three answers, so an output left unwritten would
         // fail the checks.
         float min_db = 1, max_db = 1, step_db = 1;
         volume.GetVolumeRange(min_db, max_db, step_db);
         EXPECT_EQ(min_db, -65.25f);
         EXPECT_EQ(max_db, 0.0f);
         EXPECT_EQ(step_db, 0.03125f);
       },
       "GetVolumeRange"},
      {[&] {
         int32_t step = 0, count = 0;
         volume.GetVolumeStepInfo(step, count);
         EXPECT_EQ(step, 3);
         EXPECT_EQ(count, 50);
       },
       "GetVolumeStepInfo"},
      {[&] { EXPECT_EQ(volume.QueryHardwareSupport(), 7); }, "QueryHardwareSupport"},
      {[&] { volume.RegisterControlChangeNotify(callback); }, "RegisterControlChangeNotify 4660"},
      {[&] { volume.SetChannelVolumeLevel(1, -12.5f); }, "SetChannelVolumeLevel 1 -12.5 " + kContext},
      {[&] { volume.SetChannelVolumeLevelScalar(0, 0.125f); }, "SetChannelVolumeLevelScalar 0 0.125 " + kContext},
      {[&] { volume.SetMasterVolumeLevel(-20.0f); }, "SetMasterVolumeLevel -20 " + kContext},
      {[&] { volume.SetMasterVolumeLevelScalar(0.33f); }, "SetMasterVolumeLevelScalar 0.33 " + kContext},
      {[&] { volume.SetMute(1); }, "SetMute 1 " + kContext},
      {[&] { volume.UnregisterControlChangeNotify(callback); }, "UnregisterControlChangeNotify 4660"},
      {[&] { volume.VolumeStepDown(); }, "VolumeStepDown " + kContext},
      {[&] { volume.VolumeStepUp(); }, "VolumeStepUp " + kContext},
  };
  // Pins the size of the table, so that a case dropped by accident is noticed.
  ASSERT_EQ(std::size(cases), 18u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forwarded);
    const size_t mark = world.journal.size();
    c.call();
    // Compares everything since the mark, not just the last line, so a method that made a second
    // call would fail.
    EXPECT_EQ(Since(mark), Journal{c.forwarded});
  }
}

TEST_F(EndpointVolumeTest, AFailingGetterReturnsZeroAndKeepsTheAnswer) {
  CAudioEndpointVolume volume(FakeCoCreateInstance);
  // Set after construction, so the object holds a real volume interface and just the calls on it
  // fail. The fake then leaves its outputs unwritten, so the zeros must come from the wrapper.
  world.volume_result = E_FAIL;
  EXPECT_EQ(volume.GetChannelCount(), 0);
  EXPECT_EQ(volume.GetMasterVolumeLevelScalar(), 0.0f);
  EXPECT_EQ(volume.GetMute(), 0);
  EXPECT_EQ(I::LastResult(volume), E_FAIL);
}

// The guardian compares the device's level with the program's read-back,
// which is in hundredths of a point: so is its own reading. Wine's endpoint
// refuses the read, so only a fake endpoint shows it.
TEST_F(EndpointVolumeTest, TheGuardianReadsTheDevicesLevelInHundredthsOfAPoint) {
  // An empty level means that nothing could be read, which must stay distinct from 0, the reading
  // of a silent device. A scalar of 0.2049 gives 0.2049 * 10000 = 2049, where whole points would
  // lose the 49.
  struct Case {
    const char* name;
    float scalar;
    HRESULT read_answer, activate_answer;
    std::optional<int32_t> level;
  } const cases[] = {
      {"the inhibit level", 0.2f, S_OK, S_OK, 2000},
      {"full", 1.0f, S_OK, S_OK, 10000},
      {"silent", 0.0f, S_OK, S_OK, 0},
      {"between two points", 0.2049f, S_OK, S_OK, 2049},
      {"the read refused, as Wine's endpoint refuses it", 0.2f, E_NOTIMPL, S_OK, std::nullopt},
      {"no endpoint to read", 0.2f, S_OK, E_NOINTERFACE, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The world is not reset between cases, so each one sets all three fields it depends on; the
    // journal just grows and is not examined.
    world.master_scalar = c.scalar;
    world.volume_result = c.read_answer;
    world.activate_result = c.activate_answer;
    EXPECT_EQ(GuardianDeviceLevel(FakeCoCreateInstance), c.level);
  }
}

// Sends three notifications of which one is both render and console, so the count must be 1. The
// multimedia role and the capture flow each rule out one of the others.
TEST_F(EndpointVolumeTest, TheWatchCountsRenderConsoleChangesFromAnotherThreadAndUnregistersFirst) {
  {
    auto watch = CoreAudioDeviceWatch::Start(FakeCoCreateInstance);
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(world.journal, (Journal{kCreate, "RegisterEndpointNotificationCallback"}));
    // The thread below calls through this pointer, so the test has to stop here if nothing was
    // registered.
    ASSERT_NE(world.client, nullptr);
    std::thread system([client = world.client] {
      (void)client->OnDefaultDeviceChanged(eRender, eMultimedia, L"{0.0.0.00000000}.{b}");
      (void)client->OnDefaultDeviceChanged(eCapture, eConsole, L"{0.0.1.00000000}.{c}");
      (void)client->OnDefaultDeviceChanged(eRender, eConsole, L"{0.0.0.00000000}.{b}");
    });
    // Joining first makes sure that all three notifications were delivered before the count is
    // read.
    system.join();
    EXPECT_EQ(watch->Changes(), 1u);
  }
  // Skips the create and register lines. Unregistering has to precede the enumerator's release,
  // because it is a call on that enumerator.
  EXPECT_EQ(Since(2), (Journal{"UnregisterEndpointNotificationCallback", "Release Enumerator"}));
  // The fake clears its client only when given the pointer that was registered, so this also shows
  // that the right one was passed.
  EXPECT_EQ(world.client, nullptr);
}

// A refused registration must release the enumerator but not unregister, as the journal of the
// second case shows. Without an enumerator there is nothing to release at all.
TEST_F(EndpointVolumeTest, AWatchThatCannotStartLeavesNothingBehind) {
  struct Case {
    const char* name;
    std::function<void(CoreAudioWorld&)> arrange;
    Journal journal;
  } const cases[] = {
      {"no enumerator", [](CoreAudioWorld& w) { w.create_result = REGDB_E_CLASSNOTREG; }, {kCreate}},
      {"the client refused", [](CoreAudioWorld& w) { w.register_result = E_NOTIMPL; },
       {kCreate, "RegisterEndpointNotificationCallback", "Release Enumerator"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world = CoreAudioWorld{};
    c.arrange(world);
    EXPECT_EQ(CoreAudioDeviceWatch::Start(FakeCoCreateInstance), nullptr);
    EXPECT_EQ(world.journal, c.journal);
    EXPECT_EQ(world.live_objects, 0);
  }
}

// SetVolume's endpoint path with every object made against the fakes.
class FakeEndpointPaths final : public VolumePaths {
 public:
  std::unique_ptr<DefaultDeviceWatch> WatchDefaultDevice() override {
    return CoreAudioDeviceWatch::Start(FakeCoCreateInstance);
  }
  std::unique_ptr<EndpointVolume> NewEndpointVolume() override {
    return std::make_unique<CAudioEndpointVolume>(FakeCoCreateInstance);
  }
  // Leaves no journal line, so the journal in the test below shows endpoint calls alone.
  int16_t SetMixerVolume(int32_t&) override { return 0; }
};

// Covers the life of the cached object: one object serves many levels, a device change replaces it
// at the next SetVolume, and Release lets go of it.
TEST_F(EndpointVolumeTest, SetVolumeKeepsItsObjectUntilTheDefaultDeviceChanges) {
  OptionsRecord options;
  options.VolumeMaximum = 100;
  options.UseEndpointVolume = -1;
  options.AudioActive = 1;
  FakeEndpointPaths paths;
  {
    VolumeOutput output(options, paths);
    for (int32_t level = 0; level <= 100; ++level) (void)output.SetVolume(level);
    // Counts how often an endpoint object was opened for 101 levels. The watch creates an
    // enumerator too but does not ask for the default endpoint, so it does not add to this count.
    EXPECT_EQ(std::count(world.journal.begin(), world.journal.end(), kDefault), 1);
    // Level 100 of a maximum of 100 is scalar 1; in the same way level 33 below becomes 0.33.
    EXPECT_EQ(world.journal.back(), "SetMasterVolumeLevelScalar 1 " + kContext);

    // world.client is the watch that the output started through FakeEndpointPaths, so this
    // notification reaches it as the system's would, from another thread.
    std::thread system([client = world.client] {
      (void)client->OnDefaultDeviceChanged(eRender, eConsole, L"{0.0.0.00000000}.{b}");
    });
    system.join();
    const size_t mark = world.journal.size();
    int32_t level = 33;
    (void)output.SetVolume(level);
    // The new object is opened before the old one lets go of its interfaces.
    EXPECT_EQ(Since(mark), (Journal{kCreate, kDefault, kActivate, "Release Device", "Release Volume",
                                    "Release Enumerator", "SetMasterVolumeLevelScalar 0.33 " + kContext}));

    const size_t end = world.journal.size();
    output.Release();
    // Two enumerators are released because the volume object and the watch each created their own.
    // The volume goes first, then the watch unregisters.
    EXPECT_EQ(Since(end), (Journal{"Release Device", "Release Volume", "Release Enumerator",
                                   "UnregisterEndpointNotificationCallback", "Release Enumerator"}));
  }
  EXPECT_EQ(world.live_objects, 0);
}

// The device as the log tells of it: its form factor and the instance id
// of the device it belongs to, or its enumerator's name where that is
// missing. Its names are never asked for, so a pairing's owner cannot reach
// the log.
TEST_F(EndpointVolumeTest, TheDeviceIsDescribedByItsKindAndBusAndNeverAskedItsName) {
  // The keys are spelled as FakePropertyStore looks them up, the format id followed by the
  // property id.
  const std::string form_factor = "{1DA5D803-D492-4EDD-8C23-E0C0FFEE7F0E},0";
  const std::string instance = "{B3F8FA53-0004-438E-9003-51A46E139BFC},2";
  const std::string enumerator = "{A45C254E-DF1C-4EFD-8020-67D146A850E0},24";
  const std::wstring bluetooth =
      L"{1}.BTHENUM\\{0000110b-0000-1000-8000-00805f9b34fb}_VID&0001004c_PID&200e\\8&2a1b&0&A4C3F0112233_C00000000";
  // The world's default is E_NOTIMPL, so without this the store would not open and no property
  // could be read.
  world.property_store_result = S_OK;
  world.property_numbers[form_factor] = 3;
  world.property_texts[instance] = bluetooth;
  world.property_texts[enumerator] = L"BTHENUM";
  // Every name the store holds for it.
  for (const char* name : {"{A45C254E-DF1C-4EFD-8020-67D146A850E0},14", "{A45C254E-DF1C-4EFD-8020-67D146A850E0},2",
                           "{026E516E-B814-414B-83CD-856D6FEF4822},2", "{B3F8FA53-0004-438E-9003-51A46E139BFC},6"}) {
    // The names are there to be found, so a lookup of one would succeed and show up as an extra
    // GetValue line in the exact journal check below.
    world.property_texts[name] = L"Headphones (Anna's AirPods)";
  }
  {
    CAudioEndpointVolume volume(FakeCoCreateInstance);
    const size_t mark = world.journal.size();
    const AudioDevice device = volume.Device();
    EXPECT_EQ(device.form_factor, 3u);
    // Copying character by character is enough here because the id is plain ASCII.
    EXPECT_EQ(device.device_id, std::string(bluetooth.begin(), bluetooth.end()));
    // The enumerator's key is absent from this list: it is not asked for when the instance id is
    // present. The store is released before Device returns.
    EXPECT_EQ(Since(mark), (Journal{"OpenPropertyStore 0", "GetValue " + form_factor, "GetValue " + instance,
                                    "Release PropertyStore"}));
    EXPECT_EQ(AudioOutputFact(device, 0), "audio output: headphones on Bluetooth (BTHENUM)");

    // Takes away the instance id and the form factor, leaving the store to answer VT_EMPTY for
    // both. The id falls back to the enumerator's name, and the form factor is empty rather than
    // 0, which is itself a valid form factor.
    world.property_texts.erase(instance);
    world.property_numbers.clear();
    const AudioDevice by_enumerator = volume.Device();
    EXPECT_EQ(by_enumerator.form_factor, std::nullopt);
    EXPECT_EQ(by_enumerator.device_id, "BTHENUM");

    // A store that cannot be opened gives an empty description, not an error.
    world.property_store_result = E_ACCESSDENIED;
    const AudioDevice none = volume.Device();
    EXPECT_EQ(none.form_factor, std::nullopt);
    EXPECT_EQ(none.device_id, "");
  }
  world.property_store_result = S_OK;
  world.activate_result = E_NOINTERFACE;
  world.default_endpoint_result = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
  world.default_endpoint_gives_device = false;
  CAudioEndpointVolume nothing(FakeCoCreateInstance);
  // Device must also cope with an object that never obtained a device to ask.
  EXPECT_EQ(nothing.Device().device_id, "");
}

}  // namespace
