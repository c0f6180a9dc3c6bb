#pragma once
// Where one leg's media may go, as the unit learns it from checks of its own.
//
// A member's signed check shows that somebody knows the leg's password, not
// that the address it came from wants the room's media: a check copied off
// the wire can be sent again from anywhere, and a member can sign one with a
// bystander's source address. So an address gets the leg's media only once
// it answered the unit's own Binding request (USERNAME "member:unit", signed
// with the member's password from its answer, ICE-CONTROLLED) with a success
// signed with that password, from that address, for that transaction: what a
// full ICE agent does and a replayed check or a bystander cannot. Consent
// stays fresh the same way (RFC 7675): a check of the address every 4-6 s
// (2/15 to 1/5 of the consent time), and nothing more is sent there
// once the consent time passed since its last answer; only answers to the
// unit's checks count.
//
// The member's checks still say which address to try: a nominating one, or,
// once the leg had an address, one from any other address (its network
// changed). Such an address is verified at once, so a move costs one round
// trip. Until an address answered, the nominated ones (a few) are
// remembered: verified when the member's credentials come, and again at
// their next check when a verification went unanswered.
//
// Bounded, so that the unit never reflects its own checks at whoever a
// member names: one check in flight per address; a few addresses verified at
// once, from a budget of check datagrams per leg that refills a few a second
// (the checks that keep the current address fresh are apart from it).
//
// Not thread-safe: the unit calls it under its own lock.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct stun_agent_t;  // libnice's StunAgent

namespace velto::server {

class PathConsent {
public:
    using Clock = std::chrono::steady_clock;
    // Sends one datagram (a check) to an address.
    using Send = std::function<void(const sockaddr_in& to, const uint8_t* data, size_t size)>;

    // Check datagrams towards addresses that are not yet the leg's: at most
    // this many at once, refilled this many a second.
    static constexpr double kVerifyBurst = 8;
    static constexpr double kVerifyPerSecond = 4;
    // Addresses under verification at once, and nominated ones remembered.
    static constexpr size_t kMaxCandidates = 4;

    PathConsent(std::string unitUfrag, std::chrono::milliseconds consent, Send send);
    ~PathConsent();
    PathConsent(const PathConsent&) = delete;
    PathConsent& operator=(const PathConsent&) = delete;

    // The member's ICE credentials, from its answer; false (and none kept)
    // when they are missing or malformed. New ones end the checks in flight;
    // addresses that asked before are verified now.
    bool setMemberCredentials(const std::string& ufrag, const std::string& password, Clock::time_point now);

    bool hasCredentials() const { return !memberPassword_.empty(); }

    // A check of the member, signed with the leg's password, came from
    // `from`; `nominates` when it carried USE-CANDIDATE.
    void memberChecked(const sockaddr_in& from, bool nominates, Clock::time_point now);

    // A STUN response, validated here when it answers a check of this leg;
    // false when it is not this leg's.
    bool takeAnswer(const uint8_t* data, size_t size, const sockaddr_in& from, Clock::time_point now);

    // Resends, refreshes and time-outs that are due by `now`.
    void tick(Clock::time_point now);
    // When tick() next has something to do; Clock::time_point::max() when never.
    Clock::time_point nextTick() const;

    // Where the leg's media goes now; none before an address answered or
    // once its consent ran out.
    const sockaddr_in* destination(Clock::time_point now);
    // Whether an address ever answered (media may go, now or after a refresh).
    bool everAnswered() const { return destination_.has_value(); }

private:
    struct Check;

    void verify(const sockaddr_in& to, Clock::time_point now);
    // Starts a check of `to`; false when none could go out.
    bool startCheck(const sockaddr_in& to, bool refresh, Clock::time_point now);
    // The verification budget, refilled up to `now`.
    double budgetLeft(Clock::time_point now);
    void sendCheck(Check& check, Clock::time_point now);
    void forget(Check& check);
    void dropAllChecks();
    Check* checkTo(const sockaddr_in& to);
    void scheduleRefresh(Clock::time_point from);

    const std::string unitUfrag_;
    const std::chrono::milliseconds consent_;
    const Send send_;
    std::unique_ptr<stun_agent_t> agent_;  // its own checks' transactions
    std::string memberUfrag_;
    std::string memberPassword_;  // the agent keeps a pointer to it while a check is in flight
    std::vector<Check> checks_;   // in flight
    std::vector<sockaddr_in> nominated_;  // before any address answered
    std::optional<sockaddr_in> destination_;
    Clock::time_point lastAnswer_;
    Clock::time_point nextRefresh_ = Clock::time_point::max();
    bool lapsed_ = false;  // said once in the log
    double budget_ = kVerifyBurst;
    Clock::time_point budgetAt_;
};

}  // namespace velto::server
