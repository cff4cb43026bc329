/*
 * Turns a line-based script into lists of timed rules and answers what each item's value is at a
 * given time in ms. Session::parse cuts the text into lines, parse_line stores one rule per good
 * line, and finish sorts the lists, which the lookups need for their binary search. status_value
 * and channel_value then work out a value from the rule found. Timeline layers two sessions: it
 * asks the overrides first, on a clock shifted by origin_, and falls back to the base.
 * FaultTrigger counts calls against the fault rule that Timeline reports.
 */
#include "session.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace hostsim {
namespace {

constexpr std::string_view kDemo =
    "# Lumaveil demo session: the host starts up, then sends data with feedback\n"
    "# switching between inhibit and clear, and a sine on channel 3.\n"
    "version 3 6 4\n"
    "at 0 system 5\n"
    "at 0 feedback 0\n"
    "at 2000 system 1\n"
    "at 2000 every 3000 feedback 1 2\n"
    "at 2000 channel 3 sine 10 5 4000\n";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The tokens are views into the line, so they must not outlive the text being parsed.
std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_space(line[i])) ++i;
        size_t j = i;
        while (j < line.size() && !is_space(line[j])) ++j;
        // Blanks at the end of a line leave j equal to i; without the test they would add an empty
        // token.
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// The whole token must be used up, so "1x" fails, and so does "1.5" when T is an integer. A number
// out of range for T fails as well.
template <typename T>
bool to_number(std::string_view s, T& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// from_chars also reads "nan" and "inf", which would spoil the wave arithmetic.
bool to_finite(std::string_view s, double& out) {
    return to_number(s, out) && std::isfinite(out);
}

// Times are capped so that time arithmetic can never overflow.
constexpr int64_t kMaxTime = int64_t{1} << 50;

bool to_time(std::string_view s, int64_t& out) {
    return to_number(s, out) && out >= 0 && out <= kMaxTime;
}

// upper_bound gives the first rule that starts after t, so the one before it is in effect. With
// starts 0 and 2000, t = 1999 yields the rule at 0 and t = 2000 the rule at 2000. The pointer
// refers into the vector and lasts only as long as that is unchanged.
template <typename Rule>
const Rule* latest(const std::vector<Rule>& rules, int64_t t) {
    // Rules are stably sorted by start, so among equal starts the later line wins.
    auto it = std::upper_bound(rules.begin(), rules.end(), t,
                               [](int64_t v, const Rule& r) { return v < r.start; });
    return it == rules.begin() ? nullptr : &*(it - 1);
}

template <typename Rule>
void sort_by_start(std::vector<Rule>& rules) {
    std::stable_sort(rules.begin(), rules.end(),
                     [](const Rule& a, const Rule& b) { return a.start < b.start; });
}

}  // namespace

std::string_view demo_session_text() { return kDemo; }

Session Session::parse(std::string_view text) {
    Session s;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // Notepad's BOM
    int number = 0;
    while (!text.empty()) {
        ++number;
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // A last line without a newline takes everything left; npos + 1 would wrap to 0 and the
        // loop would never end.
        text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);

        std::string_view content = line.substr(0, line.find('#'));
        if (!s.parse_line(content)) {
            while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
            // The recorded text keeps its comment but loses trailing blanks, including the '\r' of
            // a CRLF ending.
            s.bad_.push_back({number, std::string(line)});
        }
    }
    s.finish();
    return s;
}

// Returns false for a bad line. A rule is built in a local and stored only once every token has
// passed, so a bad line leaves nothing half-done behind.
bool Session::parse_line(std::string_view line) {
    const auto tok = split(line);
    if (tok.empty()) return true;
    // Drops the rules of the lines above it but keeps the recorded bad lines. With any other token
    // on the line, "clear" is rejected as an unknown key.
    if (tok.size() == 1 && tok[0] == "clear") {
        clear_rules();
        return true;
    }

    size_t i = 0;
    int64_t start = 0;
    int64_t every = 0;
    if (tok[i] == "at") {
        if (tok.size() < i + 2 || !to_time(tok[i + 1], start)) return false;
        i += 2;
    }
    if (i < tok.size() && tok[i] == "every") {
        // Zero is refused because every == 0 means that the line has no "every".
        if (tok.size() < i + 2 || !to_time(tok[i + 1], every) || every == 0) return false;
        i += 2;
    }
    if (i >= tok.size()) return false;
    const std::string_view key = tok[i++];
    const size_t rest = tok.size() - i;

    if (key == "version") {
        VersionRule r{start, {}};
        if (every || rest != 3) return false;
        for (int k = 0; k < 3; ++k)
            if (!to_number(tok[i + k], r.value.part[k])) return false;
        version_.push_back(r);
        return true;
    }
    if (key == "system" || key == "feedback" || key == "delay") {
        StatusRule r{start, every, {}};
        // Without "every" exactly one value is allowed; with it, one or more.
        if (rest == 0 || (!every && rest != 1)) return false;
        for (size_t k = i; k < tok.size(); ++k) {
            int32_t v = 0;
            if (!to_number(tok[k], v)) return false;
            r.values.push_back(v);
        }
        (key == "system" ? system_ : key == "feedback" ? feedback_ : delay_).push_back(std::move(r));
        return true;
    }
    if (key == "hang") {
        // "hang" from T on, "hang off" no more.
        if (every || rest > 1 || (rest == 1 && tok[i] != "off")) return false;
        // Stored as a status rule with value 1 or 0, so the same lookup and status_value serve it.
        hang_.push_back(StatusRule{start, 0, {rest == 0 ? 1 : 0}});
        return true;
    }
    if (key == "fault") {
        FaultRule r{start, 0};
        if (every) return false;
        size_t k = i;
        if (k < tok.size() && tok[k] == "fastfail") {
            r.kind = FaultKind::FailFast;
            ++k;
        }
        // What is left must be "after N" or nothing; nothing means that the first call faults.
        if (tok.size() - k == 2 && tok[k] == "after") {
            if (!to_time(tok[k + 1], r.after)) return false;
        } else if (tok.size() != k) {
            return false;
        }
        fault_.push_back(r);
        return true;
    }
    if (key == "channel") {
        int channel = -1;
        if (every || rest < 2 || !to_number(tok[i], channel) || channel < 0 ||
            channel >= kChannelCount)
            return false;
        ChannelRule r{};
        r.start = start;
        if (rest == 2) {
            // nan, inf and -inf too: a host can hand them over.
            if (!to_number(tok[i + 1], r.mean)) return false;
        } else {
            if (rest != 5) return false;
            if (tok[i + 1] == "sine") r.wave = Wave::Sine;
            else if (tok[i + 1] == "square") r.wave = Wave::Square;
            else return false;
            // The period must be above zero because channel_value divides by it.
            if (!to_finite(tok[i + 2], r.mean) || !to_finite(tok[i + 3], r.amplitude) ||
                !to_finite(tok[i + 4], r.period) || r.period <= 0)
                return false;
        }
        channel_[channel].push_back(r);
        return true;
    }
    return false;
}

void Session::clear_rules() {
    version_.clear();
    system_.clear();
    feedback_.clear();
    delay_.clear();
    hang_.clear();
    fault_.clear();
    for (auto& c : channel_) c.clear();
}

// Must run before any lookup. It also lists the channels that have rules, so amplitudes need not
// visit all of them.
void Session::finish() {
    sort_by_start(version_);
    sort_by_start(system_);
    sort_by_start(feedback_);
    sort_by_start(delay_);
    sort_by_start(hang_);
    sort_by_start(fault_);
    channels_used_.clear();
    for (int c = 0; c < kChannelCount; ++c) {
        if (channel_[c].empty()) continue;
        sort_by_start(channel_[c]);
        channels_used_.push_back(c);
    }
}

// Channels are judged by channels_used_, so the answer holds only after finish. Bad lines do not
// count.
bool Session::empty() const {
    return version_.empty() && system_.empty() && feedback_.empty() && delay_.empty() &&
           hang_.empty() && fault_.empty() && channels_used_.empty();
}

const VersionRule* Session::version_at(int64_t t) const { return latest(version_, t); }
const StatusRule* Session::system_at(int64_t t) const { return latest(system_, t); }
const StatusRule* Session::feedback_at(int64_t t) const { return latest(feedback_, t); }
const StatusRule* Session::delay_at(int64_t t) const { return latest(delay_, t); }
const StatusRule* Session::hang_at(int64_t t) const { return latest(hang_, t); }
const FaultRule* Session::fault_at(int64_t t) const { return latest(fault_, t); }

const ChannelRule* Session::channel_at(int channel, int64_t t) const {
    if (channel < 0 || channel >= kChannelCount) return nullptr;
    return latest(channel_[channel], t);
}

// For "at 2000 every 3000 feedback 1 2", t = 4999 gives step 0 and value 1, t = 5000 step 1 and
// value 2, and t = 8000 step 2, which wraps to value 1.
int32_t status_value(const StatusRule& r, int64_t t) {
    if (r.values.empty()) return 0;
    // A time before the start would make the step negative and the index invalid.
    if (r.every <= 0 || t < r.start) return r.values.front();
    const auto step = (t - r.start) / r.every;
    return r.values[static_cast<size_t>(step % static_cast<int64_t>(r.values.size()))];
}

// The phase counts from the rule's start. A sine of mean 10, amplitude 5 and period 4000 is at 15
// after 1000 ms.
double channel_value(const ChannelRule& r, int64_t t) {
    const double dt = static_cast<double>(t - r.start);
    switch (r.wave) {
    case Wave::Constant:
        return r.mean;
    case Wave::Sine:
        return r.mean + r.amplitude * std::sin(2 * std::numbers::pi * dt / r.period);
    case Wave::Square:
        // The high half comes first: with mean 1, amplitude 2 and period 100 the value is 3 at 49
        // ms, -1 at 50 and 3 again at 100.
        return std::fmod(dt, r.period) < r.period / 2 ? r.mean + r.amplitude
                                                       : r.mean - r.amplitude;
    }
    return r.mean;
}

// Replaces the earlier overrides as a whole; none of their rules carry over.
void Timeline::set_overrides(Session overrides, int64_t origin) {
    over_ = std::move(overrides);
    origin_ = origin;
}

Version Timeline::version(int64_t t) const {
    // Before the origin the shifted time is negative. Parsed rules start at 0 or later, so none
    // matches and the base answers.
    if (auto r = over_.version_at(t - origin_)) return r->value;
    if (auto r = base_.version_at(t)) return r->value;
    return Version{};
}

int32_t Timeline::system(int64_t t) const {
    if (auto r = over_.system_at(t - origin_)) return status_value(*r, t - origin_);
    if (auto r = base_.system_at(t)) return status_value(*r, t);
    return kDefaultSystem;
}

int32_t Timeline::feedback(int64_t t) const {
    if (auto r = over_.feedback_at(t - origin_)) return status_value(*r, t - origin_);
    if (auto r = base_.feedback_at(t)) return status_value(*r, t);
    return kDefaultFeedback;
}

int32_t Timeline::delay(int64_t t) const {
    int32_t ms = 0;
    if (auto r = over_.delay_at(t - origin_)) ms = status_value(*r, t - origin_);
    else if (auto r = base_.delay_at(t)) ms = status_value(*r, t);
    // A negative override still hides the base rule and counts as no delay.
    return ms < 0 ? 0 : ms;
}

bool Timeline::hanging(int64_t t) const {
    if (auto r = over_.hang_at(t - origin_)) return status_value(*r, t - origin_) != 0;
    if (auto r = base_.hang_at(t)) return status_value(*r, t) != 0;
    return false;
}

std::optional<FaultRule> Timeline::fault(int64_t t) const {
    // The start is moved back to the session clock: "at 500 fault" read at 1000 reports 1500.
    // FaultTrigger can thus tell it from a base rule that also says 500.
    if (auto r = over_.fault_at(t - origin_)) return FaultRule{r->start + origin_, r->after, r->kind};
    if (auto r = base_.fault_at(t)) return *r;
    return std::nullopt;
}

// Rules are compared by value, so a change in start, count or kind begins a new count, while an
// equal rule carries on and does not fire again.
bool FaultTrigger::on_call(const std::optional<FaultRule>& rule) {
    if (rule != rule_) {
        rule_ = rule;
        passed_ = 0;
        fired_ = false;
    }
    if (!rule_ || fired_) return false;
    // With after = 2, the first two calls raise passed_ to 2 and the third one fires.
    if (passed_ < rule_->after) {
        ++passed_;
        return false;
    }
    fired_ = true;
    return true;
}

// Base values go in first and overrides on top, so an override that has not started yet leaves the
// base value. Channels without a rule in effect stay 0.
void Timeline::amplitudes(int64_t t, double* out) const {
    std::fill(out, out + kChannelCount, 0.0);
    for (int c : base_.channels_used())
        if (auto r = base_.channel_at(c, t)) out[c] = channel_value(*r, t);
    const int64_t ot = t - origin_;
    for (int c : over_.channels_used())
        if (auto r = over_.channel_at(c, ot)) out[c] = channel_value(*r, ot);
}

}  // namespace hostsim
