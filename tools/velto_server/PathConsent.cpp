#include "PathConsent.h"

#include <openssl/rand.h>
#include <stun/stunagent.h>
#include <stun/usages/ice.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <random>

namespace velto::server {

namespace {

// A check is tried again after 100, 200, 400 ms, as long as it goes
// unanswered, and given up 1.5 s after it first went out.
constexpr auto kFirstRetry = std::chrono::milliseconds(100);
constexpr int kTries = 4;
constexpr auto kCheckLifetime = std::chrono::milliseconds(1500);
// ICE's limits on what SDP may carry (RFC 8839: ice-char, 4-256 and 22-256 characters).
constexpr size_t kMaxCredential = 256;
constexpr size_t kMaxCheck = 1280;
// The priority the unit's checks carry: its one candidate, as a peer-reflexive one would.
constexpr uint32_t kPriority = (110u << 24) | (65535u << 8) | 255u;

void logLine(const std::string& line) { std::cerr << "velto_server: media: " << line << std::endl; }

std::string addressText(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

bool iceChars(const std::string& text, size_t least)
{
    return text.size() >= least && text.size() <= kMaxCredential &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '+' || c == '/';
           });
}

uint64_t randomTieBreaker()
{
    uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1)
        value = std::random_device{}();
    return value;
}

}  // namespace

struct PathConsent::Check {
    sockaddr_in to{};
    StunTransactionId id{};
    std::vector<uint8_t> bytes;  // the request, sent again as it is
    Clock::time_point started;
    Clock::time_point nextSend;
    int sent = 0;
    bool refresh = false;  // of the destination, outside the verification budget
};

PathConsent::PathConsent(std::string unitUfrag, std::chrono::milliseconds consent, Send send)
    : unitUfrag_(std::move(unitUfrag)), consent_(consent), send_(std::move(send)),
      agent_(std::make_unique<StunAgent>()), budgetAt_(Clock::now())
{
    // What an answer to a check may carry; one that requires more is not taken.
    static const uint16_t kKnown[] = {STUN_ATTRIBUTE_USERNAME,          STUN_ATTRIBUTE_MESSAGE_INTEGRITY,
                                      STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, STUN_ATTRIBUTE_MAPPED_ADDRESS,
                                      STUN_ATTRIBUTE_ERROR_CODE,        STUN_ATTRIBUTE_FINGERPRINT, 0};
    stun_agent_init(agent_.get(), kKnown, STUN_COMPATIBILITY_RFC5389,
                    static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                                     STUN_AGENT_USAGE_USE_FINGERPRINT));
}

PathConsent::~PathConsent() = default;

bool PathConsent::setMemberCredentials(const std::string& ufrag, const std::string& password, Clock::time_point now)
{
    const bool valid = iceChars(ufrag, 4) && iceChars(password, 22);
    if (valid && ufrag == memberUfrag_ && password == memberPassword_)
        return true;
    // The transactions in flight were signed with the old password, which
    // the agent points at: they end before it changes.
    dropAllChecks();
    memberUfrag_ = valid ? ufrag : std::string();
    memberPassword_ = valid ? password : std::string();
    if (!valid)
        return false;
    // The current address too is verified anew: its consent was given under the old password.
    if (destination_ && !lapsed_)
        startCheck(*destination_, true, now);
    for (const sockaddr_in& address : nominated_)
        verify(address, now);
    return true;
}

void PathConsent::memberChecked(const sockaddr_in& from, bool nominates, Clock::time_point now)
{
    const bool current = destination_ && sameAddress(*destination_, from);
    if (current && !lapsed_)
        return;  // its consent is kept by the unit's own checks
    if (!destination_) {
        // Before any address answered, only one the member's agent nominated
        // is tried; remembered, so that its next check (a keepalive) tries
        // again when the first verification went unanswered on a lossy link.
        const bool known = std::any_of(nominated_.begin(), nominated_.end(),
                                       [&](const sockaddr_in& a) { return sameAddress(a, from); });
        if (!nominates && !known)
            return;  // the member's agent has not chosen a path yet
        if (!known) {
            if (nominated_.size() >= kMaxCandidates)
                nominated_.erase(nominated_.begin());
            nominated_.push_back(from);
        }
    }
    if (memberPassword_.empty())
        return;  // the member's answer is still on its way: verified when it comes
    verify(from, now);
}

void PathConsent::verify(const sockaddr_in& to, Clock::time_point now)
{
    if (checkTo(to))
        return;  // one check in flight per address
    const bool current = destination_ && sameAddress(*destination_, to);
    const size_t verifying = static_cast<size_t>(std::count_if(checks_.begin(), checks_.end(), [](const Check& c) {
        return !c.refresh;
    }));
    if (!current && verifying >= kMaxCandidates)
        return;
    startCheck(to, current, now);
}

double PathConsent::budgetLeft(Clock::time_point now)
{
    const std::chrono::duration<double> since = now - budgetAt_;
    budget_ = std::min(kVerifyBurst, budget_ + std::max(0.0, since.count()) * kVerifyPerSecond);
    budgetAt_ = now;
    return budget_;
}

bool PathConsent::startCheck(const sockaddr_in& to, bool refresh, Clock::time_point now)
{
    if (memberPassword_.empty() || (!refresh && budgetLeft(now) < 1))
        return false;
    const std::string username = memberUfrag_ + ":" + unitUfrag_;
    uint8_t buffer[kMaxCheck];
    StunMessage request;
    // A lite agent is the controlled one; USE-CANDIDATE is the controlling side's.
    const size_t length = stun_usage_ice_conncheck_create(
        agent_.get(), &request, buffer, sizeof buffer, reinterpret_cast<const uint8_t*>(username.data()),
        username.size(), reinterpret_cast<const uint8_t*>(memberPassword_.data()), memberPassword_.size(), false,
        false, kPriority, randomTieBreaker(), nullptr, STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    if (length == 0) {
        logLine("cannot make a check of " + addressText(to));
        return false;
    }
    Check check;
    check.to = to;
    stun_message_id(&request, check.id);
    check.bytes.assign(buffer, buffer + length);
    check.started = now;
    check.refresh = refresh;
    checks_.push_back(std::move(check));
    sendCheck(checks_.back(), now);
    return true;
}

void PathConsent::sendCheck(Check& check, Clock::time_point now)
{
    // A try the budget has no room for counts as sent: the check still ends on time.
    if (check.refresh || budgetLeft(now) >= 1) {
        if (!check.refresh)
            budget_ -= 1;
        send_(check.to, check.bytes.data(), check.bytes.size());
    }
    ++check.sent;
    check.nextSend = check.sent < kTries ? now + kFirstRetry * (1 << (check.sent - 1)) : Clock::time_point::max();
}

void PathConsent::forget(Check& check) { stun_agent_forget_transaction(agent_.get(), check.id); }

void PathConsent::dropAllChecks()
{
    for (Check& check : checks_)
        forget(check);
    checks_.clear();
}

PathConsent::Check* PathConsent::checkTo(const sockaddr_in& to)
{
    for (Check& check : checks_)
        if (sameAddress(check.to, to))
            return &check;
    return nullptr;
}

void PathConsent::scheduleRefresh(Clock::time_point from)
{
    // RFC 7675: every 4-6 s (for 30 s of consent), at random so that legs do not keep step.
    thread_local std::mt19937 random(std::random_device{}());
    const auto low = consent_ * 2 / 15;
    const auto high = consent_ / 5;
    nextRefresh_ = from + std::chrono::milliseconds(std::uniform_int_distribution<int64_t>(
                              low.count(), std::max(low.count(), high.count()))(random));
}

bool PathConsent::takeAnswer(const uint8_t* data, size_t size, const sockaddr_in& from, Clock::time_point now)
{
    if (size < 20)
        return false;
    const auto it = std::find_if(checks_.begin(), checks_.end(), [&](const Check& check) {
        return std::memcmp(check.id, data + STUN_MESSAGE_TRANS_ID_POS, sizeof check.id) == 0;
    });
    if (it == checks_.end())
        return false;
    if (!sameAddress(it->to, from))
        return true;  // the answer must come from where the check went; this one moves nothing
    StunMessage response;
    // Validated with the password the check was signed with; a valid answer
    // ends its transaction in the agent, a forged one leaves it waiting.
    if (stun_agent_validate(agent_.get(), &response, data, size, nullptr, nullptr) != STUN_VALIDATION_SUCCESS)
        return true;
    sockaddr_storage mapped{};
    socklen_t mappedLength = sizeof mapped;
    const StunUsageIceReturn result =
        stun_usage_ice_conncheck_process(&response, &mapped, &mappedLength,
                                         STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    const sockaddr_in to = it->to;
    checks_.erase(it);
    if (result != STUN_USAGE_ICE_RETURN_SUCCESS) {
        logLine("a participant's agent refused the check of " + addressText(to) + ": no media goes there");
        return true;
    }
    if (destination_ && !sameAddress(*destination_, to)) {
        logLine("a participant moved to " + addressText(to));
        // The old address's freshness is no longer wanted.
        if (Check* old = checkTo(*destination_)) {
            forget(*old);
            checks_.erase(checks_.begin() + (old - checks_.data()));
        }
    }
    destination_ = to;
    nominated_.clear();
    lastAnswer_ = now;
    lapsed_ = false;
    scheduleRefresh(now);
    return true;
}

void PathConsent::tick(Clock::time_point now)
{
    for (auto it = checks_.begin(); it != checks_.end();) {
        if (now - it->started >= kCheckLifetime) {
            forget(*it);
            it = checks_.erase(it);
            continue;
        }
        if (now >= it->nextSend)
            sendCheck(*it, now);
        ++it;
    }
    if (destination_ && !lapsed_ && now >= nextRefresh_) {
        if (!checkTo(*destination_))
            startCheck(*destination_, true, now);
        scheduleRefresh(now);
    }
    destination(now);  // a lapse is said in the log when it happens, not when media next comes
}

PathConsent::Clock::time_point PathConsent::nextTick() const
{
    Clock::time_point next = Clock::time_point::max();
    for (const Check& check : checks_)
        next = std::min({next, check.nextSend, check.started + kCheckLifetime});
    if (destination_ && !lapsed_)
        next = std::min({next, nextRefresh_, lastAnswer_ + consent_ + std::chrono::milliseconds(1)});
    return next;
}

const sockaddr_in* PathConsent::destination(Clock::time_point now)
{
    if (!destination_ || lapsed_)
        return nullptr;
    if (now - lastAnswer_ <= consent_)
        return &*destination_;
    lapsed_ = true;
    nextRefresh_ = Clock::time_point::max();
    logLine("no answer from " + addressText(*destination_) + " to the unit's checks for " +
            std::to_string(consent_.count()) + " ms: nothing more goes there until it answers again");
    return nullptr;
}

}  // namespace velto::server
