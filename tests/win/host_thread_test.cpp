// The host's thread as the host's library finds it: a single-threaded
// apartment from before its first call, which loads the library, until
// the thread ends, as the UI thread it was once called from.

#include "host/win32/host_thread.h"

#include <objbase.h>

#include <gtest/gtest.h>

#include <atomic>

#include "message_pump.h"
#include "overlay/win32/tick_timer.h"

namespace {

// Tells when its thread leaves its last apartment.
class UninitializeSpy final : public IInitializeSpy {
 public:
  std::atomic<bool> left{false};

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IInitializeSpy)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD, DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT result, DWORD, DWORD) override { return result; }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD initialisations_left) override {
    if (initialisations_left == 0) left = true;
    return S_OK;
  }
};

// A library that looks at its apartment in each call.
class ApartmentHost final : public HostLink {
 public:
  UninitializeSpy spy;
  HRESULT version_asked = E_FAIL;
  APTTYPE version_apartment = APTTYPE_NA;
  std::atomic<int> ticks_in_sta{0}, ticks_elsewhere{0};

  void ReportVersion(int32_t& a, int32_t& b, int32_t& c) override {
    APTTYPEQUALIFIER qualifier;
    version_asked = CoGetApartmentType(&version_apartment, &qualifier);
    ULARGE_INTEGER cookie;
    CoRegisterInitializeSpy(&spy, &cookie);
    a = 3, b = 6, c = 4;
  }
  int32_t qvAPIGetSystemStatus() override {
    (InSta() ? ticks_in_sta : ticks_elsewhere)++;
    return 0;
  }
  int32_t qvAPIGetFeedbackStatus() override { return 0; }
  void qvAPIGetAmplitudeValues(double*) override {}
  void qvAPISetLumaveilStatus(int32_t) override {}

 private:
  static bool InSta() {
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    return CoGetApartmentType(&type, &qualifier) == S_OK && (type == APTTYPE_STA || type == APTTYPE_MAINSTA);
  }
};

TEST(HostThread, IsASingleThreadedApartmentFromTheFirstCallToItsEnd) {
  ApartmentHost host;
  {
    Win32TickTimer timer(Instance(), host);
    int ticks = 0;
    timer.Tick = [&](const HostReading&) { ++ticks; };
    int32_t a = 0, b = 0, c = 0;
    timer.PanelHost().ReportVersion(a, b, c);
    EXPECT_EQ(host.version_asked, S_OK) << "no apartment at the first call";
    EXPECT_TRUE(host.version_apartment == APTTYPE_STA || host.version_apartment == APTTYPE_MAINSTA)
        << host.version_apartment;
    timer.SetInterval(10);
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    timer.SetEnabled(false);
    EXPECT_GE(host.ticks_in_sta.load(), 3);
    EXPECT_EQ(host.ticks_elsewhere.load(), 0);
    EXPECT_FALSE(host.spy.left.load()) << "left while the thread runs";
  }
  EXPECT_TRUE(host.spy.left.load()) << "the apartment outlived the thread";
}

}  // namespace
