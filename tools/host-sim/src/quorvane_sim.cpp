// quorvane.dll stand-in: answers Lumaveil's calls from a session script,
// logs every call, and takes overrides from a control file while running.
#include <windows.h>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session.h"

namespace {

using hostsim::Session;
using hostsim::Timeline;

HMODULE g_module = nullptr;
DWORD g_loaded_by = 0;  // the thread that loaded the library
CRITICAL_SECTION g_lock;
// Calls that have not returned; read without the lock at detach, when a
// thread that held it may be gone.
LONG volatile g_calls_under_way = 0;

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = o.h_;
            o.h_ = INVALID_HANDLE_VALUE;
        }
        return *this;
    }
    ~Handle() { reset(); }
    void reset() {
        if (valid()) CloseHandle(h_);
        h_ = INVALID_HANDLE_VALUE;
    }
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

class Lock {
public:
    Lock() { EnterCriticalSection(&g_lock); }
    ~Lock() { LeaveCriticalSection(&g_lock); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

std::optional<std::wstring> env(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return std::nullopt;
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);
    }
}

std::wstring module_dir() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L".";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const auto slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

std::wstring file_path(const wchar_t* env_name, const wchar_t* file_name) {
    if (auto v = env(env_name); v && !v->empty()) return *v;
    return module_dir() + L"\\" + file_name;
}

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

bool read_file(const std::wstring& path, std::string& out) {
    // Share everything so a writer holding the file open does not block us.
    Handle f(CreateFileW(path.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!f.valid()) return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(f.get(), &size) || size.QuadPart > (16 << 20)) return false;
    out.resize(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!out.empty() && !ReadFile(f.get(), out.data(), static_cast<DWORD>(out.size()), &got, nullptr))
        return false;
    out.resize(got);
    return true;
}

// One log line, built on the stack and written with a single WriteFile.
class Line {
public:
    explicit Line(int64_t t) { num(t); }
    Line& str(std::string_view s) {
        const size_t n = s.size() < room() ? s.size() : room();
        for (size_t i = 0; i < n; ++i) buf_[len_++] = s[i] == '\n' || s[i] == '\r' ? ' ' : s[i];
        return *this;
    }
    Line& num(int64_t v) {
        auto r = std::to_chars(buf_ + len_, buf_ + len_ + room(), v);
        if (r.ec == std::errc()) len_ = static_cast<size_t>(r.ptr - buf_);
        return *this;
    }
    Line& real(double v) {
        auto r = std::to_chars(buf_ + len_, buf_ + len_ + room(), v, std::chars_format::general, 6);
        if (r.ec == std::errc()) len_ = static_cast<size_t>(r.ptr - buf_);
        return *this;
    }
    void write(HANDLE h) {
        if (h == INVALID_HANDLE_VALUE) return;
        buf_[len_++] = '\n';  // room() keeps one byte for this
        DWORD done = 0;
        WriteFile(h, buf_, static_cast<DWORD>(len_), &done, nullptr);
    }

private:
    size_t room() const { return sizeof(buf_) - 1 - len_; }
    char buf_[8192];
    size_t len_ = 0;
};

struct FileStamp {
    bool exists = false;
    FILETIME written{};
    DWORD size_low = 0;
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && written.dwLowDateTime == o.written.dwLowDateTime &&
               written.dwHighDateTime == o.written.dwHighDateTime && size_low == o.size_low;
    }
};

FileStamp stamp_of(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    FileStamp s;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        s.exists = true;
        s.written = data.ftLastWriteTime;
        s.size_low = data.nFileSizeLow;
    }
    return s;
}

constexpr ULONGLONG kControlCheckMs = 50;

class Simulator {
public:
    // Starts the clock and loads everything on the first call into the DLL.
    int64_t now() {
        const ULONGLONG tick = GetTickCount64();
        if (!timeline_) start(tick);
        const int64_t t = static_cast<int64_t>(tick - t0_);
        if (tick >= next_control_check_) {
            next_control_check_ = tick + kControlCheckMs;
            poll_control(t);
        }
        return t;
    }

    const Timeline& timeline() const { return *timeline_; }
    HANDLE log() const { return log_.get(); }
    // The kind of fault when the call now under way is the one a fault rule
    // picks.
    std::optional<hostsim::FaultKind> fault_due(int64_t t) {
        const std::optional<hostsim::FaultRule> rule = timeline_->fault(t);
        if (!fault_trigger_.on_call(rule)) return std::nullopt;
        return rule->kind;
    }
    // Notes the thread that calls, when it is not the one that called last.
    void calling_thread(int64_t t) {
        const DWORD thread = GetCurrentThreadId();
        if (thread == last_thread_) return;
        last_thread_ = thread;
        Line(t).str(" # calls from thread ").num(thread).write(log_.get());
    }
    // At detach, without the lock: the time on the session clock, if the
    // session ever started.
    std::optional<int64_t> time_unlocked() const {
        if (!timeline_) return std::nullopt;
        return static_cast<int64_t>(GetTickCount64() - t0_);
    }

private:
    void start(ULONGLONG tick) {
        t0_ = tick;
        const std::wstring log_path = file_path(L"QUORVANE_SIM_LOG", L"quorvane-sim.log");
        log_ = Handle(CreateFileW(log_path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // The tick count lets the log be set beside other clocks of the machine.
        Line(0).str(" # quorvane-sim started, pid ").num(GetCurrentProcessId())
            .str(", tick ").num(static_cast<int64_t>(tick)).write(log_.get());
        Line(0).str(" # loaded by thread ").num(g_loaded_by).write(log_.get());

        const std::wstring script_path = file_path(L"QUORVANE_SIM_SCRIPT", L"quorvane-session.txt");
        std::string text;
        if (read_file(script_path, text)) {
            Line(0).str(" # script ").str(utf8(script_path)).write(log_.get());
        } else {
            Line(0).str(" # no script at ").str(utf8(script_path)).str(", using the demo session")
                .write(log_.get());
            text = hostsim::demo_session_text();
        }
        Session session = Session::parse(text);
        log_bad_lines(0, session);
        timeline_.emplace(std::move(session));

        control_path_ = file_path(L"QUORVANE_SIM_CONTROL", L"quorvane-sim.ctl");
        Line(0).str(" # control ").str(utf8(control_path_)).write(log_.get());
        next_control_check_ = 0;
    }

    void poll_control(int64_t t) {
        const FileStamp stamp = stamp_of(control_path_);
        if (stamp == control_stamp_) return;
        if (!stamp.exists) {
            control_stamp_ = stamp;
            timeline_->set_overrides(Session{}, t);
            Line(t).str(" # control removed").write(log_.get());
            return;
        }
        std::string text;
        if (!read_file(control_path_, text)) return;  // stamp kept stale: retried next check
        control_stamp_ = stamp;
        Session overrides = Session::parse(text);
        Line(t).str(overrides.empty() ? " # control cleared" : " # control loaded").write(log_.get());
        log_bad_lines(t, overrides);
        timeline_->set_overrides(std::move(overrides), t);
    }

    void log_bad_lines(int64_t t, const Session& s) {
        for (const auto& bad : s.bad_lines())
            Line(t).str(" # bad line ").num(bad.line).str(": ").str(bad.text).write(log_.get());
    }

    Handle log_;
    ULONGLONG t0_ = 0;
    ULONGLONG next_control_check_ = 0;
    std::wstring control_path_;
    FileStamp control_stamp_;
    std::optional<Timeline> timeline_;
    hostsim::FaultTrigger fault_trigger_;
    DWORD last_thread_ = 0;
};

Simulator g_sim;

// A fail-fast, as a corrupted heap or stack cookie ends a process built
// with Microsoft's compiler: no handler in the process runs.
[[noreturn]] void fail_fast() {
#if defined(__x86_64__)
    asm volatile("movl $7, %%ecx\n\tint $0x29" ::: "ecx", "memory");  // FAST_FAIL_FATAL_APP_EXIT
    __builtin_unreachable();
#else
    // 32-bit Wine takes int 0x29 for an access violation, which the
    // program's handlers then see; end as Windows ends a fail-fast instead.
    TerminateProcess(GetCurrentProcess(), 0xC0000409);  // STATUS_STACK_BUFFER_OVERRUN
    __builtin_unreachable();
#endif
}

constexpr DWORD kHangLookMs = 20;

// A call made while `hang` is in effect waits, without the lock, until a
// later rule or a new control file lifts it.
void hold_while_hanging(const char* name) noexcept {
    int64_t since = 0;
    {
        Lock lock;
        try {
            since = g_sim.now();
            if (!g_sim.timeline().hanging(since)) return;
            Line(since).str(" # hang in ").str(name).write(g_sim.log());
        } catch (...) {
            return;
        }
    }
    for (;;) {
        Sleep(kHangLookMs);
        Lock lock;
        try {
            const int64_t t = g_sim.now();
            if (g_sim.timeline().hanging(t)) continue;
            Line(t).str(" # answered ").str(name).str(" after ").num(t - since).str(" ms").write(g_sim.log());
            return;
        } catch (...) {
            return;
        }
    }
}

}  // namespace

#define QV_EXPORT extern "C" __declspec(dllexport)

// A write to address 0 as this export's first instruction, as a host with a
// bug would do: the fault's address is the export's own, so its offset in
// the module is the export's.
QV_EXPORT __attribute__((naked)) void qvSimFault() {
    asm volatile("movl $1, 0\n\tret");
}

namespace {

// Runs one exported call under the lock; nothing may escape into the caller.
// A hanging host holds the caller until told to answer, a slow host (the
// `delay` item) holds it that long. The call a `fault` rule picks faults
// instead, once the lock is let go.
template <typename F>
void guarded(const char* name, F&& f) noexcept {
    InterlockedIncrement(&g_calls_under_way);
    hold_while_hanging(name);
    int32_t delay = 0;
    std::optional<hostsim::FaultKind> fault;
    {
        Lock lock;
        try {
            const int64_t t = g_sim.now();
            g_sim.calling_thread(t);
            delay = g_sim.timeline().delay(t);
            fault = g_sim.fault_due(t);
            if (fault) {
                Line(t).str(*fault == hostsim::FaultKind::FailFast ? " # fail-fast in " : " # fault in ")
                    .str(name).write(g_sim.log());
            } else {
                f(t);
            }
        } catch (...) {
        }
    }
    if (fault == hostsim::FaultKind::FailFast) fail_fast();
    if (fault) qvSimFault();
    if (delay > 0) Sleep(static_cast<DWORD>(delay));
    InterlockedDecrement(&g_calls_under_way);
}

}  // namespace

QV_EXPORT int32_t __stdcall ReportVersion(int32_t* a, int32_t* b, int32_t* c) {
    guarded("ReportVersion", [&](int64_t t) {
        const hostsim::Version v = g_sim.timeline().version(t);
        Line line(t);
        line.str(" ReportVersion ->");
        int32_t* out[3] = {a, b, c};
        for (int i = 0; i < 3; ++i) {
            line.str(" ");
            if (out[i]) {
                *out[i] = v.part[i];
                line.num(v.part[i]);
            } else {
                line.str("null");
            }
        }
        line.write(g_sim.log());
    });
    return 0;
}

QV_EXPORT int32_t __stdcall qvAPIGetSystemStatus() {
    int32_t result = hostsim::kDefaultSystem;
    guarded("qvAPIGetSystemStatus", [&](int64_t t) {
        result = g_sim.timeline().system(t);
        Line(t).str(" qvAPIGetSystemStatus -> ").num(result).write(g_sim.log());
    });
    return result;
}

QV_EXPORT int32_t __stdcall qvAPIGetFeedbackStatus() {
    int32_t result = hostsim::kDefaultFeedback;
    guarded("qvAPIGetFeedbackStatus", [&](int64_t t) {
        result = g_sim.timeline().feedback(t);
        Line(t).str(" qvAPIGetFeedbackStatus -> ").num(result).write(g_sim.log());
    });
    return result;
}

// Logs only the non-zero channels, as CHANNEL=VALUE, to keep lines short.
QV_EXPORT int32_t __stdcall qvAPIGetAmplitudeValues(double* values) {
    guarded("qvAPIGetAmplitudeValues", [&](int64_t t) {
        Line line(t);
        line.str(" qvAPIGetAmplitudeValues ->");
        if (!values) {
            line.str(" null").write(g_sim.log());
            return;
        }
        g_sim.timeline().amplitudes(t, values);
        for (int c = 0; c < hostsim::kChannelCount; ++c) {
            if (values[c] == 0.0) continue;
            line.str(" ").num(c).str("=").real(values[c]);
        }
        line.write(g_sim.log());
    });
    return 0;
}

QV_EXPORT int32_t __stdcall qvAPISetLumaveilStatus(int32_t status) {
    guarded("qvAPISetLumaveilStatus", [&](int64_t t) {
        Line(t).str(" qvAPISetLumaveilStatus ").num(status).write(g_sim.log());
    });
    return 0;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = module;
        g_loaded_by = GetCurrentThreadId();
        InitializeCriticalSection(&g_lock);
        DisableThreadLibraryCalls(module);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Tells whether a program ran this while a call of its was under way
        // (a host's own detach code then may wait on what that call holds).
        if (const auto t = g_sim.time_unlocked()) {
            const LONG under_way = g_calls_under_way;
            Line line(*t);
            line.str(" # detached");
            if (under_way > 0) line.str(" while ").num(under_way).str(" call(s) were under way");
            line.write(g_sim.log());
        }
        if (reserved == nullptr) DeleteCriticalSection(&g_lock);  // FreeLibrary; at process exit leave it alone
    }
    return TRUE;
}
