// The engine's ICE agent on loopback: two agents (one controlling, one
// controlled) find a pair and carry datagrams over it, directly and through a
// TURN server (coturn, started here by hand) over TCP or TLS; a relay whose
// certificate is refused gives nothing; the login's server URLs are read or
// refused.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <glib.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include "IcePort.h"
#include "IceServers.h"
#include "TestCertificates.h"
#include "TlsTunnel.h"

namespace velto_media {
namespace {

using namespace std::chrono_literals;

// --- server URLs ----------------------------------------------------------------

TEST(IceServers, UrlsOfTheLoginAreReadOrRefused)
{
    using K = IceServer::Kind;
    using T = IceServer::Transport;
    // Each row gives a URL, whether credentials come with it, and whether it must be accepted.
    // Only accepted rows use the expected kind, transport, host and port. Refused rows carry
    // placeholders there, which the loop never compares because it continues first.
    struct Case {
        std::string url;
        bool credentials;
        bool ok;
        K kind;
        T transport;
        std::string host;
        int port;
    };
    // Accepted rows show the defaults. A bare "stun:stun.example.org" takes port 3478.
    // "turns:relay.example.org?transport=tcp" becomes Tls on port 5349. A bracketed IPv6 address
    // comes back without its brackets. The refused rows cover TURN without credentials, turns
    // asking for udp, an unknown transport, a transport on stun, ports 0 and 65536, an empty port,
    // an empty host, an unclosed bracket, a space in the host, a foreign scheme and an empty URL.
    const std::vector<Case> cases = {
        {"stun:stun.example.org", false, true, K::Stun, T::Udp, "stun.example.org", 3478},
        {"stun:192.0.2.1:19302", false, true, K::Stun, T::Udp, "192.0.2.1", 19302},
        {"stun:[2001:db8::1]:3479", false, true, K::Stun, T::Udp, "2001:db8::1", 3479},
        {"turn:192.0.2.1", true, true, K::Turn, T::Udp, "192.0.2.1", 3478},
        {"turn:192.0.2.1:80?transport=tcp", true, true, K::Turn, T::Tcp, "192.0.2.1", 80},
        {"turn:192.0.2.1?transport=udp", true, true, K::Turn, T::Udp, "192.0.2.1", 3478},
        {"turns:relay.example.org?transport=tcp", true, true, K::Turn, T::Tls, "relay.example.org", 5349},
        {"turns:relay.example.org:443", true, true, K::Turn, T::Tls, "relay.example.org", 443},
        // refused
        {"turn:192.0.2.1", false, false, K::Turn, T::Udp, "", 0},            // no credentials
        {"turns:192.0.2.1?transport=udp", true, false, K::Turn, T::Udp, "", 0},
        {"turn:192.0.2.1?transport=sctp", true, false, K::Turn, T::Udp, "", 0},
        {"stun:192.0.2.1?transport=tcp", false, false, K::Stun, T::Udp, "", 0},
        {"stun:192.0.2.1:0", false, false, K::Stun, T::Udp, "", 0},
        {"stun:192.0.2.1:65536", false, false, K::Stun, T::Udp, "", 0},
        {"stun:192.0.2.1:", false, false, K::Stun, T::Udp, "", 0},
        {"stun:", false, false, K::Stun, T::Udp, "", 0},
        {"stun:[2001:db8::1", false, false, K::Stun, T::Udp, "", 0},
        {"stun:host name", false, false, K::Stun, T::Udp, "", 0},
        {"http://192.0.2.1", false, false, K::Stun, T::Udp, "", 0},
        {"", false, false, K::Stun, T::Udp, "", 0},
    };
    for (const Case& c : cases) {
        // Labels every failure inside this iteration with the URL, so a failing row can be told
        // apart from the others.
        SCOPED_TRACE(c.url);
        IceServer server;
        std::string why;
        // Rows that want credentials get the user "u" and the password "p"; the others get two
        // empty strings.
        const velto_webrtc::ice_server_config config{c.url, c.credentials ? "u" : "", c.credentials ? "p" : ""};
        // ASSERT stops the whole test at the first row whose accept-or-refuse outcome is wrong,
        // and streams the parser's reason along with it.
        ASSERT_EQ(parseIceServer(config, &server, &why), c.ok) << why;
        if (!c.ok) {
            // A refusal must always come with a reason that can be shown to the user.
            EXPECT_FALSE(why.empty());
            continue;
        }
        EXPECT_EQ(server.kind, c.kind);
        EXPECT_EQ(server.transport, c.transport);
        EXPECT_EQ(server.host, c.host);
        EXPECT_EQ(server.port, c.port);
        // Only TURN entries are expected to carry the user name; STUN rows never get credentials
        // here.
        EXPECT_EQ(server.username, c.kind == K::Turn ? "u" : "");
    }
}

// The middle entry is bad three ways: an unknown transport, an embedded line feed, and a user and
// password written into the URL itself. Its separate credential field must not leak into the log
// either.
TEST(IceServers, BadOnesAreLoggedEscapedWithoutCredentialsAndLeftOut)
{
    // Capture starts before the call so the log line about the dropped entry is collected;
    // GetCapturedStderr ends the capture.
    testing::internal::CaptureStderr();
    const std::vector<IceServer> servers = usableIceServers({
        {"stun:192.0.2.1", "", ""},
        {"turn:user:hunter2@192.0.2.2\n?transport=x", "user", "sekret-credential"},
        {"turn:192.0.2.3?transport=tcp", "user", "sekret-credential"},
    });
    const std::string log = testing::internal::GetCapturedStderr();
    // A bad entry is dropped instead of sinking the whole list, and the good entries keep their
    // order.
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].host, "192.0.2.1");
    EXPECT_EQ(servers[1].host, "192.0.2.3");
    EXPECT_NE(log.find("left out"), std::string::npos) << log;
    // The line feed must appear as the four characters \x0a, so no URL can split a log line in
    // two.
    EXPECT_NE(log.find("\\x0a"), std::string::npos) << log;  // the line end escaped
    EXPECT_EQ(log.find("hunter2"), std::string::npos) << log;
    EXPECT_EQ(log.find("sekret"), std::string::npos) << log;
}

// --- two agents on loopback ----------------------------------------------------

// One side of a connection: its agent, the candidates it found, and what it
// received.
class Side : public IceListener {
public:
    Side() = default;

    // The ASSERT here only leaves this void method. Callers that must stop on it wrap the call in
    // ASSERT_NO_FATAL_FAILURE, as startThroughRelaysOnly's caller does. The port is taken once
    // here, and deliver uses it later.
    void start(IceAgent::Settings settings)
    {
        agent_ = IceAgent::start(settings, this);
        ASSERT_TRUE(agent_);
        port_ = agent_->port();
    }

    // The callbacks and the waiting methods share the fields under mutex_. Each change notifies
    // all waiters so they recheck their predicate.
    void onLocalCandidate(const std::string& candidate, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        candidates_.push_back(candidate);
        changed_.notify_all();
    }
    // selected_ and failed_ are only ever set, never cleared, so one Side serves a single
    // connection attempt.
    void onPathSelected(const IcePath&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        selected_ = true;
        changed_.notify_all();
    }
    void onPathFailed() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        changed_.notify_all();
    }

    // The candidates found so far, once `enough` says they are enough.
    std::vector<std::string> candidates(const std::function<bool(const std::vector<std::string>&)>& enough)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // This returns after 10 s even if `enough` never holds, handing back whatever was
        // gathered. That is why callers check the result again.
        changed_.wait_for(lock, 10s, [&] { return enough(candidates_); });
        return candidates_;
    }

    bool waitSelected()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // wait_for returns the predicate's value, which is also true on failure. The `&&
        // selected_` turns a failed path, or a 20 s timeout, into false.
        return changed_.wait_for(lock, 20s, [&] { return selected_ || failed_; }) && selected_;
    }

    // Sends `text` until the other side has it (datagrams may go before the
    // other side's pair is ready).
    static bool deliver(Side& from, Side& to, const std::string& text)
    {
        // Retries for up to 10 s, sending once per round.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            // The send result is ignored. A datagram sent before the pair is ready is simply lost,
            // and the next round sends it again.
            from.port_->send(reinterpret_cast<const uint8_t*>(text.data()), text.size());
            // Waits at most 100 ms per round, so the 10 s budget allows roughly a hundred sends.
            pollfd ready{to.port_->fd(), POLLIN, 0};
            if (::poll(&ready, 1, 100) > 0) {
                uint8_t buffer[1500];
                // Drains every queued datagram until receive returns a negative value, discarding
                // any that differ from `text`.
                for (long got; (got = to.port_->receive(buffer, sizeof buffer)) >= 0;)
                    if (std::string(reinterpret_cast<char*>(buffer), size_t(got)) == text)
                        return true;
            }
        }
        return false;
    }

    // Dereferences agent_, so it is valid only after a successful start.
    IceAgent& agent() { return *agent_; }

    // The null check lets stop run on a Side whose start failed.
    void stop()
    {
        if (agent_)
            agent_->stop();
    }

private:
    std::shared_ptr<IceAgent> agent_;
    std::unique_ptr<PacketPort> port_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> candidates_;
    bool selected_ = false;
    bool failed_ = false;
};

// The leading space and the "typ" keyword tie the match to the candidate-type field. "... 5000 typ
// relay raddr ..." matches "relay" but not "host".
bool hasType(const std::vector<std::string>& candidates, const std::string& type)
{
    for (const std::string& c : candidates)
        if (c.find(" typ " + type) != std::string::npos)
            return true;
    return false;
}

// Needs a host candidate on a loopback address carried over UDP. The transport token is accepted
// in either case because candidate lines may spell it "udp" or "UDP".
bool hasLoopbackHost(const std::vector<std::string>& candidates)
{
    for (const std::string& c : candidates)
        if (isLoopbackCandidate(c) && c.find(" typ host") != std::string::npos &&
            (c.find(" udp ") != std::string::npos || c.find(" UDP ") != std::string::npos))
            return true;
    return false;
}

// Hands each side the other's credentials and `candidates` of the other.
void introduce(Side& a, const std::vector<std::string>& ofA, Side& b, const std::vector<std::string>& ofB)
{
    // Credentials are crossed, each agent getting the other's ufrag and password, before any
    // remote candidate is added. Each agent then gets the other's candidates.
    a.agent().setRemoteCredentials(b.agent().localUfrag(), b.agent().localPassword());
    b.agent().setRemoteCredentials(a.agent().localUfrag(), a.agent().localPassword());
    for (const std::string& c : ofB)
        a.agent().addRemoteCandidate(c);
    for (const std::string& c : ofA)
        b.agent().addRemoteCandidate(c);
}

TEST(IceAgent, TwoAgentsOnLoopbackCarryDatagramsBothWaysOverTheSelectedPair)
{
    Side controlling, controlled;
    IceAgent::Settings settings;
    // One Settings object serves both agents. Only `controlling` is switched off before the second
    // start.
    settings.loopback = true;
    controlling.start(settings);
    settings.controlling = false;
    controlled.start(settings);
    // Waits until a loopback UDP host candidate appears. The ASSERTs below catch the case where
    // candidates() gave up after its timeout.
    const auto ofA = controlling.candidates(hasLoopbackHost);
    const auto ofB = controlled.candidates(hasLoopbackHost);
    ASSERT_TRUE(hasLoopbackHost(ofA));
    ASSERT_TRUE(hasLoopbackHost(ofB));
    introduce(controlling, ofA, controlled, ofB);

    // Only the controlling side is waited on. The controlled side's pair may come later, which
    // deliver's retries absorb.
    ASSERT_TRUE(controlling.waitSelected());
    // selectedPath reports the local and remote candidate types and the transport as plain
    // strings.
    EXPECT_EQ(controlling.agent().selectedPath().local, "host");
    EXPECT_EQ(controlling.agent().selectedPath().remote, "host");
    EXPECT_EQ(controlling.agent().selectedPath().transport, "udp");
    EXPECT_TRUE(Side::deliver(controlling, controlled, "to the controlled side"));
    EXPECT_TRUE(Side::deliver(controlled, controlling, "to the controlling side"));
    controlling.stop();
    controlled.stop();
}

// Four lines are refused: a component-2 candidate, one without a port, a line that is not a
// candidate, and a valid candidate padded with 600 spaces. Then four kinds are accepted: one with
// the "a=" prefix and an IPv6 address, a TCP active one, and a srflx one with raddr and rport.
TEST(IceAgent, CandidatesItCannotUseAreRefused)
{
    Side side;
    side.start(IceAgent::Settings());
    for (const std::string& candidate : {
             std::string("candidate:1 2 udp 2130706431 192.0.2.1 5000 typ host"),  // RTCP's own component
             std::string("candidate:1 1 udp 2130706431 192.0.2.1 typ host"),
             std::string("a=ice-ufrag:abcd"),
             std::string("candidate:1 1 udp 2130706431 192.0.2.1 5000 typ host") + std::string(600, ' '),
         })
        EXPECT_FALSE(side.agent().addRemoteCandidate(candidate)) << candidate;
    EXPECT_TRUE(side.agent().addRemoteCandidate("a=candidate:1 1 udp 2130706431 2001:db8::1 5000 typ host"));
    EXPECT_TRUE(side.agent().addRemoteCandidate("candidate:2 1 tcp 1518280447 192.0.2.1 9 typ host tcptype active"));
    EXPECT_TRUE(side.agent().addRemoteCandidate(
        "candidate:3 1 udp 1694498815 198.51.100.7 40000 typ srflx raddr 10.0.0.2 rport 5000"));
    // A peer that names candidates without end is cut off.
    int taken = 3;
    // taken starts at the three accepted above, and each bool adds 0 or 1. With all 100 accepted
    // it would reach 103; the agent must cap the total at 32.
    for (int i = 0; i < 100; ++i)
        taken += side.agent().addRemoteCandidate("candidate:4 1 udp 2130706431 192.0.2.1 " +
                                                 std::to_string(6000 + i) + " typ host");
    EXPECT_LE(taken, 32);
    side.stop();
    // Stopped: nothing more is taken, and nothing breaks.
    EXPECT_FALSE(side.agent().addRemoteCandidate("candidate:1 1 udp 2130706431 192.0.2.1 5000 typ host"));
    // After stop, agent_ is still held, so these calls are valid; both must report refusal.
    EXPECT_FALSE(side.agent().setRemoteCredentials("", ""));
}

// --- through a TURN server -------------------------------------------------------

int freePort(int type)
{
    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back
    // before the socket is closed.
    const int fd = ::socket(AF_INET, type, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// A successful connect means something is listening; TurnServer polls this to learn when
// turnserver is up.
bool acceptsTcp(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// coturn's turnserver on loopback with one static user, run as a child of the
// test (never as a service) and ended with it; with `tls` (a certificate and
// its key) it takes TLS too, on a port of its own.
class TurnServer {
public:
    // Failures here do not throw; they leave ready_ false, which each test checks through ready().
    explicit TurnServer(const velto::test::TestCa::Files* tls = nullptr)
    {
        dir_ = "/tmp/velto-turn-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, hence the writable data() of the string holding
        // the template.
        if (!::mkdtemp(dir_.data()))
            return;
        port_ = freePort(SOCK_STREAM);
        // Gives each process its own range of 100 relay ports. A pid of 12345 gives 12345 % 200 =
        // 145, so the range is 34500 to 34599. The highest range possible ends at 39999.
        const int relayBase = 20000 + (::getpid() % 200) * 100;
        std::vector<std::string> args = {"turnserver",
                                         "-n",
                                         "--lt-cred-mech",
                                         "--user",
                                         "u:p",
                                         "--realm",
                                         "test",
                                         "--listening-ip",
                                         "127.0.0.1",
                                         "--relay-ip",
                                         "127.0.0.1",
                                         "--listening-port",
                                         std::to_string(port_),
                                         "--min-port",
                                         std::to_string(relayBase),
                                         "--max-port",
                                         std::to_string(relayBase + 99),
                                         "--no-dtls",
                                         "--no-cli",
                                         "--allow-loopback-peers",
                                         "--userdb",
                                         dir_ + "/turndb",
                                         "--pidfile",
                                         dir_ + "/turn.pid",
                                         "--log-file",
                                         dir_ + "/turn.log"};
        // Without a certificate, TLS is switched off and tlsPort_ stays 0, which both listening()
        // and url("tls") depend on.
        if (tls) {
            tlsPort_ = freePort(SOCK_STREAM);
            args.insert(args.end(), {"--tls-listening-port", std::to_string(tlsPort_), "--cert", tls->certificate,
                                     "--pkey", tls->key});
        } else {
            args.push_back("--no-tls");
        }
        pid_ = ::fork();
        // In the child: a death signal ties turnserver's life to the parent, output goes to a
        // file, and then exec runs. _exit(127) runs only if execvp fails; it skips atexit handlers
        // and stdio buffers copied from the parent.
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            // Its own words go to its directory, not into the test's output.
            const int out = ::open((dir_ + "/turn.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            // argv points into the strings of args, which live on in the child until execvp
            // replaces it. The list ends with the null pointer execvp requires.
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp("turnserver", argv.data());
            ::_exit(127);
        }
        // Ready means the plain port accepts and, when TLS was asked for, the TLS port too. It
        // tries up to 100 times, 50 ms apart, about 5 s in all. If exec failed nothing ever
        // listens, and ready_ ends false.
        const auto listening = [this] { return acceptsTcp(port_) && (tlsPort_ == 0 || acceptsTcp(tlsPort_)); };
        for (int i = 0; i < 100 && !listening(); ++i)
            std::this_thread::sleep_for(50ms);
        ready_ = listening();
    }
    ~TurnServer()
    {
        // pid_ is still -1 when mkdtemp or fork failed, so nothing is signalled then. Otherwise
        // the child is terminated and reaped.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        // Removes the private directory with everything turnserver wrote into it.
        if (!dir_.empty())
            std::system(("rm -rf " + dir_).c_str());
    }
    bool ready() const { return ready_; }
    // "udp", "tcp" or "tls" (a turns: URL).
    std::string url(const std::string& transport) const
    {
        if (transport == "tls")
            return "turns:127.0.0.1:" + std::to_string(tlsPort_) + "?transport=tcp";
        return "turn:127.0.0.1:" + std::to_string(port_) + "?transport=" + transport;
    }
    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
private:
    std::string dir_;
    pid_t pid_ = -1;
    int port_ = 0;
    int tlsPort_ = 0;
    bool ready_ = false;
};

// A directory of the test's own with a CA (trusted through VELTO_CA_BUNDLE
// while this lives) and a certificate for 127.0.0.1 from it.
class TrustedCa {
public:
    // Unlike TurnServer, this throws when it cannot create its directory.
    TrustedCa()
    {
        dir_ = "/tmp/velto-ca-XXXXXX";
        if (!::mkdtemp(dir_.data()))
            throw std::runtime_error("mkdtemp");
        ca_ = std::make_unique<velto::test::TestCa>(dir_);
        // The previous value of VELTO_CA_BUNDLE is saved so the destructor can put it back, or
        // unset the variable if there was none.
        if (const char* before = std::getenv("VELTO_CA_BUNDLE"))
            before_ = before;
        ::setenv("VELTO_CA_BUNDLE", ca_->caFile().c_str(), 1);
    }
    ~TrustedCa()
    {
        if (before_)
            ::setenv("VELTO_CA_BUNDLE", before_->c_str(), 1);
        else
            ::unsetenv("VELTO_CA_BUNDLE");
        std::system(("rm -rf " + dir_).c_str());
    }
    velto::test::TestCa& ca() { return *ca_; }

private:
    std::string dir_;
    std::unique_ptr<velto::test::TestCa> ca_;
    // Empty while VELTO_CA_BUNDLE was unset before construction, which tells the destructor to
    // unset it rather than restore a value.
    std::optional<std::string> before_;
};

// `relayed` may use only the given relays (each of them usable); `direct`, its
// peer, answers on the loopback.
// `side` with its settings; `peer`, the controlled end, answers on the loopback.
void startWithLoopbackPeer(Side& side, Side& peer, const IceAgent::Settings& settings)
{
    // `side` keeps whatever `controlling` its settings say. The peer is always controlled, has
    // loopback on, and uses no servers.
    side.start(settings);
    IceAgent::Settings other;
    other.controlling = false;
    other.loopback = true;
    peer.start(other);
}

void startThroughRelaysOnly(Side& relayed, Side& direct, const std::vector<velto_webrtc::ice_server_config>& urls)
{
    IceAgent::Settings settings;
    // Every URL must survive usableIceServers. If one is left out, the ASSERT returns early, and
    // the caller's ASSERT_NO_FATAL_FAILURE then stops the test.
    settings.servers = usableIceServers(urls);
    ASSERT_EQ(settings.servers.size(), urls.size());
    // relayOnly makes the relayed side offer only relay candidates, which the callers check by
    // expecting no host candidate.
    settings.relayOnly = true;
    startWithLoopbackPeer(relayed, direct, settings);
}

TEST(IceAgent, ARelayedPairThroughTurnOverTcpOrTlsCarriesDatagramsAndSaysSo)
{
    TrustedCa trusted;
    const auto certificate = trusted.ca().issue("turn", {"127.0.0.1", "localhost"});
    TurnServer turn(&certificate);
    ASSERT_TRUE(turn.ready()) << "turnserver (coturn) did not start";
    struct Case {
        std::string url;
        std::string transport;
    };
    // The third URL has no transport; a turns: URL reads as Tls, as in the parser cases.
    const Case cases[] = {
        {turn.url("tcp"), "tcp"},
        {turn.url("tls"), "tls"},
        {"turns:localhost:" + std::to_string(turn.tlsPort()), "tls"},  // the certificate names the host too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const std::string& transport = c.transport;
        // Fresh Sides for each case, since a Side's selected and failed flags never reset.
        Side relayed, direct;
        ASSERT_NO_FATAL_FAILURE(startThroughRelaysOnly(relayed, direct, {{c.url, "u", "p"}}));
        // Waits for a relay candidate rather than a host one; the relayed agent offers nothing
        // else.
        const auto ofRelayed = relayed.candidates([](const auto& c) { return hasType(c, "relay"); });
        ASSERT_TRUE(hasType(ofRelayed, "relay"));
        EXPECT_FALSE(hasType(ofRelayed, "host"));
        const auto ofDirect = direct.candidates(hasLoopbackHost);
        introduce(relayed, ofRelayed, direct, ofDirect);

        ASSERT_TRUE(relayed.waitSelected());
        const IcePath path = relayed.agent().selectedPath();
        EXPECT_EQ(path.local, "relay");
        EXPECT_EQ(path.remote, "host");
        // The path's transport names the way to the relay, "tcp" or "tls", as the case expects.
        EXPECT_EQ(path.transport, transport);
        EXPECT_TRUE(Side::deliver(relayed, direct, "through the relay"));
        EXPECT_TRUE(Side::deliver(direct, relayed, "back through the relay"));
        // Both agents are stopped before the default main context is checked, so any answer from
        // the relay to giving up the allocation has been dealt with first.
        relayed.stop();
        direct.stop();
        // The relay's answer to giving up the allocation went to the agent's
        // own context: on the caller's (a program's main loop) it would reach
        // the agent after it is gone.
        EXPECT_FALSE(g_main_context_pending(nullptr));
    }
}

// What the error output took since CaptureStderr(), once `done` shows in it
// (at most 15 s); the output is no longer taken afterwards.
std::string stderrUntil(const std::string& done)
{
    // Expects capture to be running on entry. Each round flushes stderr and takes what was
    // captured, which ends that capture, then starts a fresh one unless it returns. The deadline
    // is checked only after a round, so the worst case is about 15.2 s.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string log;
    for (;;) {
        std::this_thread::sleep_for(200ms);
        fflush(stderr);
        log += testing::internal::GetCapturedStderr();
        if (log.find(done) != std::string::npos || std::chrono::steady_clock::now() > deadline)
            return log;
        testing::internal::CaptureStderr();
    }
}

TEST(IceAgent, ARelayOverTlsWhoseCertificateIsRefusedIsToldGivesNoRelayAndTheHostPairStillWorks)
{
    TrustedCa trusted;
    struct Case {
        const char* name;
        velto::test::TestCa::Issuer issuer;
        const char* names;  // what the certificate names
        const char* host;   // what the URL names
        const char* why;    // in the log line
    };
    // Four ways to refuse a certificate. The first is self-signed. The others are signed by the
    // trusted CA but name another address, name a host name while the URL uses the address, or
    // name the address while the URL uses localhost. `why` is the reason text the log line must
    // quote.
    const Case cases[] = {
        {"self-signed", velto::test::TestCa::SelfSigned, "127.0.0.1", "127.0.0.1", "self-signed certificate"},
        {"of another address", velto::test::TestCa::ThisCa, "198.51.100.9", "127.0.0.1", "IP address mismatch"},
        {"of a host name", velto::test::TestCa::ThisCa, "relay.example.org", "127.0.0.1", "IP address mismatch"},
        {"of the address, not the host", velto::test::TestCa::ThisCa, "127.0.0.1", "localhost", "hostname mismatch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name in the subject gives each case its own certificate.
        const auto certificate = trusted.ca().issue(std::string("turn-") + c.name, {c.names}, c.issuer);
        TurnServer turn(&certificate);
        ASSERT_TRUE(turn.ready()) << "turnserver (coturn) did not start";
        // Capture starts before the agents, so the relay's refusal, logged during gathering, is
        // caught.
        testing::internal::CaptureStderr();
        Side side, peer;
        IceAgent::Settings settings;
        // Not relay-only, so host candidates are still gathered and the host pair can work while
        // the relay is refused.
        settings.loopback = true;
        const std::string url = std::string("turns:") + c.host + ":" + std::to_string(turn.tlsPort());
        settings.servers = usableIceServers({{url, "u", "p"}});
        startWithLoopbackPeer(side, peer, settings);
        const auto ofSide = side.candidates(hasLoopbackHost);
        const auto ofPeer = peer.candidates(hasLoopbackHost);
        introduce(side, ofSide, peer, ofPeer);
        const bool selected = side.waitSelected();
        // The && skips delivery when no path was selected; delivered then stays false, and the
        // EXPECT below fails.
        const bool delivered = selected && Side::deliver(side, peer, "past the refused relay");
        // Waits for the refusal line before stopping the agents, so the refusal has surely
        // happened by the time the log is checked.
        const std::string log = stderrUntil("its certificate was refused");
        side.stop();
        peer.stop();
        EXPECT_TRUE(delivered);
        EXPECT_EQ(side.agent().selectedPath().local, "host");
        EXPECT_NE(log.find(std::string("TURN server ") + c.host + ":" + std::to_string(turn.tlsPort()) +
                           " over TLS left out: its certificate was refused (" + c.why + ")"),
                  std::string::npos)
            << log;
        // The word "credential" must not appear, so the refusal is not put down to the user name
        // or password.
        EXPECT_EQ(log.find("credential"), std::string::npos) << log;  // not blamed on the user
        // An always-true predicate returns at once with everything gathered so far, which must
        // hold no relay candidate.
        EXPECT_FALSE(hasType(side.candidates([](const auto&) { return true; }), "relay"));
    }
}

TEST(IceAgent, ARelayedPairSaysTheWayToTheRelayThatGaveIt)
{
    // Two relays on one server: over TCP with a wrong password, over TLS with
    // the right one; only the latter gives an address, and the path says so.
    TrustedCa trusted;
    const auto certificate = trusted.ca().issue("turn", {"127.0.0.1"});
    TurnServer turn(&certificate);
    ASSERT_TRUE(turn.ready()) << "turnserver (coturn) did not start";
    testing::internal::CaptureStderr();
    Side relayed, direct;
    ASSERT_NO_FATAL_FAILURE(startThroughRelaysOnly(
        relayed, direct, {{turn.url("tcp"), "u", "not-the-password"}, {turn.url("tls"), "u", "p"}}));
    const auto ofRelayed = relayed.candidates([](const auto& c) { return hasType(c, "relay"); });
    const auto ofDirect = direct.candidates(hasLoopbackHost);
    introduce(relayed, ofRelayed, direct, ofDirect);
    const bool selected = relayed.waitSelected();
    // Waits until the TCP relay's failure is logged, so the check below sees it.
    const std::string log = stderrUntil("gave no relayed address");
    EXPECT_TRUE(selected);
    // The selected path must come from the TLS relay, the only one with a right password.
    EXPECT_EQ(relayed.agent().selectedPath().transport, "tls");
    EXPECT_TRUE(Side::deliver(relayed, direct, "through the relay over TLS"));
    relayed.stop();
    direct.stop();
    // The failure line names the TCP relay by the plain port, which identifies which of the two
    // relays failed.
    EXPECT_NE(log.find("TURN server 127.0.0.1:" + std::to_string(turn.port()) + " over TCP gave no relayed address"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(" over TLS gave no"), std::string::npos) << log;
}

TEST(IceAgent, WrongTurnCredentialsAreToldAndTheHostPairStillWorks)
{
    // No certificate, so this turnserver has TLS turned off; only the plain TCP port is used.
    TurnServer turn;
    ASSERT_TRUE(turn.ready()) << "turnserver (coturn) did not start";
    testing::internal::CaptureStderr();
    Side side, peer;
    IceAgent::Settings settings;
    settings.loopback = true;
    settings.servers = usableIceServers({{turn.url("tcp"), "u", "not-the-password"}});
    startWithLoopbackPeer(side, peer, settings);
    const auto ofSide = side.candidates(hasLoopbackHost);
    const auto ofPeer = peer.candidates(hasLoopbackHost);
    introduce(side, ofSide, peer, ofPeer);
    ASSERT_TRUE(side.waitSelected());
    EXPECT_TRUE(Side::deliver(side, peer, "past the refusing relay"));
    // Gathering ends once the relay has refused.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    std::string log;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(200ms);
        fflush(stderr);
        log = testing::internal::GetCapturedStderr();
        if (log.find("gave no relayed address") != std::string::npos)
            break;
        testing::internal::CaptureStderr();
    }
    side.stop();
    peer.stop();
    EXPECT_NE(log.find("TURN server 127.0.0.1:"), std::string::npos) << log;
    // The refusal is reported as a credential problem, yet the wrong password itself must never be
    // printed.
    EXPECT_NE(log.find("refused the user name or credential"), std::string::npos) << log;
    EXPECT_EQ(log.find("not-the-password"), std::string::npos) << log;
    EXPECT_FALSE(hasType(side.candidates([](const auto&) { return true; }), "relay"));
}

// A TCP listener on a free loopback port.
int loopbackListener(int* port)
{
    // Port 0 in the zeroed address lets the kernel choose, and the chosen port is written to
    // *port. A backlog of 4 lets connections complete even if accept is never called. Failure
    // returns -1.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
        return -1;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

// The agent's side: a connection to the tunnel's listener.
int connectToTunnel(const TlsTunnel& tunnel)
{
    // Connects to the tunnel's local listening port on loopback. On failure the socket is closed
    // and -1 is returned.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(tunnel.localPort()));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(TlsTunnel, AServerThatNeverFinishesItsHandshakeIsLeftWithinTheSetUpTime)
{
    // It takes the connection and says nothing.
    int port = 0;
    // Never accepted: the kernel completes the TCP connection in the backlog, but no TLS reply
    // ever comes.
    const int silent = loopbackListener(&port);
    ASSERT_GE(silent, 0);
    std::string why;
    testing::internal::CaptureStderr();
    // 300 ms is the set-up time the tunnel must keep, and the log line below must quote it.
    auto tunnel = TlsTunnel::open({"127.0.0.1", "127.0.0.1", port}, 300ms, &why);
    ASSERT_TRUE(tunnel) << why;

    // Timed from before the connection: the tunnel's set-up time starts when
    // it takes the connection, so however late this thread runs, no less
    // than the set-up time can pass before it gives up.
    const auto start = std::chrono::steady_clock::now();
    const int agent = connectToTunnel(*tunnel);
    ASSERT_GE(agent, 0);
    const char request[] = "an allocation";
    // Sends bytes for the tunnel to carry toward the silent server.
    ASSERT_GT(::send(agent, request, sizeof request, MSG_NOSIGNAL), 0);
    pollfd ended{agent, POLLIN, 0};
    // Waits up to 5 s for the agent's socket to become readable, which also happens when the
    // tunnel closes it.
    ASSERT_EQ(::poll(&ended, 1, 5000), 1);
    char buffer[64];
    // A return of 0 means an orderly close, and -1 an error such as a reset; either way the tunnel
    // has dropped the connection.
    EXPECT_LE(::recv(agent, buffer, sizeof buffer, 0), 0) << "the agent's connection is closed";
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 3000);  // ten times the set-up time: one that is not kept takes the tunnel's default 5 s
    tunnel->stop();
    // Capture ends only after stop, so lines the tunnel logs while stopping are included.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("TURN server 127.0.0.1:" + std::to_string(port) +
                       " over TLS gave no connection: did not finish the TLS handshake within 300 ms"),
              std::string::npos)
        << log;
    // No handshake completed, so established() must still be 0; after the one completed handshake
    // in the next test it is 1.
    EXPECT_EQ(tunnel->established(), 0);
    ::close(agent);
    ::close(silent);
}

TEST(TlsTunnel, AServerThatHangsUpEndsTheAgentsConnectionAndNothingElse)
{
    TrustedCa trusted;
    const auto certificate = trusted.ca().issue("server", {"127.0.0.1"});
    int port = 0;
    const int listener = loopbackListener(&port);
    ASSERT_GE(listener, 0);
    std::string why;
    auto tunnel = TlsTunnel::open({"127.0.0.1", "127.0.0.1", port}, 5s, &why);
    ASSERT_TRUE(tunnel) << why;
    const int agent = connectToTunnel(*tunnel);
    ASSERT_GE(agent, 0);

    // A real TLS server built with OpenSSL, using a certificate from the CA that TrustedCa makes
    // trusted through VELTO_CA_BUNDLE.
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate_file(context, certificate.certificate.c_str(), SSL_FILETYPE_PEM), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey_file(context, certificate.key.c_str(), SSL_FILETYPE_PEM), 1);
    // Blocks until the tunnel's own outgoing connection reaches the listener.
    const int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, server);
    // SSL_accept returning 1 means the TLS handshake with the tunnel completed.
    ASSERT_EQ(SSL_accept(tls), 1);
    const char hello[] = "an allocation";
    // The agent writes plain bytes, and they must come out of SSL_read unchanged, trailing NUL
    // included, so the tunnel carried them inside TLS.
    ASSERT_EQ(::send(agent, hello, sizeof hello, MSG_NOSIGNAL), static_cast<ssize_t>(sizeof hello));
    char got[sizeof hello] = {};
    ASSERT_EQ(SSL_read(tls, got, sizeof got), static_cast<int>(sizeof hello));
    EXPECT_STREQ(got, hello);
    EXPECT_EQ(tunnel->established(), 1);

    // Gone at once (a reset), while the agent goes on sending.
    const linger abrupt{1, 0};
    ::setsockopt(server, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
    ::close(server);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    bool ended = false;
    // The agent keeps writing 16 KiB chunks without blocking. A send error other than EAGAIN, or a
    // read of 0 or less on a readable socket, means the tunnel ended the agent's connection.
    const std::string chunk(16 * 1024, 'x');
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        if (::send(agent, chunk.data(), chunk.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
            ended = true;
        pollfd readable{agent, POLLIN, 0};
        char buffer[64];
        if (::poll(&readable, 1, 10) == 1 && ::recv(agent, buffer, sizeof buffer, MSG_DONTWAIT) <= 0)
            ended = true;
    }
    EXPECT_TRUE(ended) << "the agent's connection ends with the server's";
    // Only the tunnel and the test's own sockets and TLS objects are torn down here; "nothing
    // else" in the test's name means the tunnel is still there to be stopped.
    tunnel->stop();
    ::close(agent);
    SSL_free(tls);
    SSL_CTX_free(context);
    ::close(listener);
}

}  // namespace
}  // namespace velto_media
