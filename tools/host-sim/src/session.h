// Session scripts for the simulated Quorvane host: parsing and evaluation
// over time. Portable (no <windows.h>) so it can be tested natively.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

inline constexpr int kChannelCount = 257;  // amplitude array indices 0-256

struct Version {
    int32_t part[3] = {3, 6, 4};
    bool operator==(const Version&) const = default;
};

struct VersionRule {
    int64_t start = 0;
    Version value;
};

// A status rule holds values[0] from `start` on, or with `every` > 0 cycles
// through `values`, each held for `every` ms.
struct StatusRule {
    int64_t start = 0;
    int64_t every = 0;
    std::vector<int32_t> values;
};

enum class Wave { Constant, Sine, Square };

struct ChannelRule {
    int64_t start = 0;
    Wave wave = Wave::Constant;
    double mean = 0;       // the value itself for Constant
    double amplitude = 0;
    double period = 1;     // ms
};

// How a call faults: an access violation at an export's first instruction,
// or a fail-fast, which no handler in the process sees.
enum class FaultKind { AccessViolation, FailFast };

// From `start` on, `after` calls pass, then the next call faults.
struct FaultRule {
    int64_t start = 0;
    int64_t after = 0;
    FaultKind kind = FaultKind::AccessViolation;
    bool operator==(const FaultRule&) const = default;
};

struct BadLine {
    int line = 0;
    std::string text;
};

// Defaults for items no rule covers.
inline constexpr int32_t kDefaultSystem = 0;
inline constexpr int32_t kDefaultFeedback = 0;

class Session {
public:
    // Never throws on malformed input: bad lines are skipped and recorded.
    static Session parse(std::string_view text);

    // Rules in effect at `t` ms; nullptr where no rule has started yet.
    const VersionRule* version_at(int64_t t) const;
    const StatusRule* system_at(int64_t t) const;
    const StatusRule* feedback_at(int64_t t) const;
    const StatusRule* delay_at(int64_t t) const;
    const StatusRule* hang_at(int64_t t) const;
    const FaultRule* fault_at(int64_t t) const;
    const ChannelRule* channel_at(int channel, int64_t t) const;

    const std::vector<BadLine>& bad_lines() const { return bad_; }
    const std::vector<int>& channels_used() const { return channels_used_; }
    bool empty() const;

private:
    std::vector<VersionRule> version_;
    std::vector<StatusRule> system_;
    std::vector<StatusRule> feedback_;
    std::vector<StatusRule> delay_;
    std::vector<StatusRule> hang_;  // 1 hangs, 0 answers
    std::vector<FaultRule> fault_;
    std::array<std::vector<ChannelRule>, kChannelCount> channel_;
    std::vector<int> channels_used_;
    std::vector<BadLine> bad_;

    bool parse_line(std::string_view line);
    void clear_rules();
    void finish();
};

int32_t status_value(const StatusRule& rule, int64_t t);
double channel_value(const ChannelRule& rule, int64_t t);

// A base session plus the overrides from the control file. Override times
// count from `origin` (when the control file was read); an item the overrides
// do not cover at a given time comes from the base session.
class Timeline {
public:
    explicit Timeline(Session base) : base_(std::move(base)) {}

    void set_overrides(Session overrides, int64_t origin);

    Version version(int64_t t) const;
    int32_t system(int64_t t) const;
    int32_t feedback(int64_t t) const;
    // How long every call takes, in ms: a slow host.
    int32_t delay(int64_t t) const;
    // Whether a call made now waits until a later rule, or a new control
    // file, lifts the hang: a host that does not answer.
    bool hanging(int64_t t) const;
    void amplitudes(int64_t t, double* out) const;  // fills kChannelCount values
    // The fault rule in effect, its start on the session clock; none before any.
    std::optional<FaultRule> fault(int64_t t) const;

    const Session& base() const { return base_; }
    const Session& overrides() const { return over_; }

private:
    Session base_;
    Session over_;
    int64_t origin_ = 0;
};

// Fires each fault rule once: told of every call and the rule in effect
// then, says whether that call is the one to fault.
class FaultTrigger {
public:
    bool on_call(const std::optional<FaultRule>& rule);

private:
    std::optional<FaultRule> rule_;
    int64_t passed_ = 0;
    bool fired_ = false;
};

// The built-in demo session, identical to sessions/demo.txt.
std::string_view demo_session_text();

}  // namespace hostsim
