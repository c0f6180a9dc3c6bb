// The REST client against the local conference server over HTTPS.
#include "VeltoHttpSignal.h"

#include "LocalServer.h"

#include <arpa/inet.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/writer.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using velto::test::LocalServer;
using velto::test::RecordedRequest;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// Generous bounds: a healthy loopback exchange takes milliseconds.
const TransferLimits kTestLimits{5s, 10s, 10s};

// Remembers every callback call and the records it was given.
struct Recorder : VeltoHttpCallback {
    // Each entry is the callback's name, a colon and its code, so a login answered with code 200
    // leaves "onLogin:200". Tests compare the whole vector, so both the order and the number of
    // calls must match, and a missing or extra callback fails the check.
    std::vector<std::string> calls;  // "onLogin:200", in call order
    // Filled by onLogin on every call, whatever the code. A test that finds earlier values here
    // after a failed login shows that the client handed over a record it had left unchanged.
    conference_login_info login;
    conference_join_info join;
    std::string grantedJid;
    conferences meetings;
    query_user_info user;
    conference_contacts contacts;
    // Runs inside onLogin while Login is still on the stack. The whole-session test uses it to
    // issue a second request from within the callback and expects that request to complete.
    std::function<void()> afterLogin;

    // Builds the "name:code" entry with std::to_string; a negative code would appear with its
    // minus sign.
    void note(const char* name, int code) { calls.push_back(std::string(name) + ":" + std::to_string(code)); }

    // The info argument is a non-const reference, but only a copy is kept. The hook runs after the
    // copy, so it can read the login it was called for.
    void onLogin(int code, conference_login_info& info) override {
        note("onLogin", code);
        login = info;
        if (afterLogin) afterLogin();
    }
    // Copies the join record on every call, including failures, so the tests can check what the
    // client passed with a failing code.
    void onCreateOrJoinConference(int code, const conference_join_info& info) override {
        note("onCreateOrJoinConference", code);
        join = info;
    }
    // The jid is copied on every call. The failure test reads it after a code-409 answer and still
    // finds the jid it sent.
    void onGrantAdmin(int code, std::string jid) override {
        note("onGrantAdmin", code);
        grantedJid = jid;
    }
    void onGetModerator(int code) override { note("onGetModerator", code); }
    void onGetMyConferences(int code, const conferences& data) override {
        note("onGetMyConferences", code);
        meetings = data;
    }
    void onBookConferences(int code) override { note("onBookConferences", code); }
    void onDeleteConferece(int code) override { note("onDeleteConferece", code); }
    void onQueryUser(int code, const query_user_info& info) override {
        note("onQueryUser", code);
        user = info;
    }
    void onStartRecord(int code) override { note("onStartRecord", code); }
    void onStopRecord(int code) override { note("onStopRecord", code); }
    // GetContacts and SelectFriends both land in the same member. Only the entry name in calls
    // tells which operation answered.
    void onGetContacts(int code, conference_contacts& list) override {
        note("onGetContacts", code);
        contacts = list;
    }
    // Writes the same contacts member as onGetContacts, so a later search overwrites an earlier
    // contact list.
    void onGetSearchContacts(int code, conference_contacts& list) override {
        note("onGetSearchContacts", code);
        contacts = list;
    }
};

// Every test shares one LocalServer for the whole suite. gtest builds a new fixture object for
// each test, so every test starts with a client that has no login, no token and no server.
class HttpClientTest : public ::testing::Test {
protected:
    // The server is built once for the suite because starting it is costly. setCaBundleEnv sets
    // the CA bundle environment variable. The transport test shows that, once this variable is
    // unset, the client no longer trusts this server.
    static void SetUpTestSuite() {
        server_ = new LocalServer();
        server_->setCaBundleEnv();
    }
    // Deleting the server ends it after the last test of the suite. Resetting the pointer to null
    // keeps a stale address from being used.
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // reset clears forced answers, stalls and recorded requests, so nothing set up by one test
    // leaks into the next. The short limits keep failure tests well below the client's default
    // 20-second total.
    void SetUp() override {
        server_->reset();
        client.SetTransferLimits(kTestLimits);
        client.SetCallback(&calls);
    }

    // Tests reach the shared server only through this accessor, never through the static pointer.
    LocalServer& server() { return *server_; }

    // Points the client at the server with an accepted login, then forgets it.
    void connect() {
        // The forced answer carries code 200, so the client keeps the server as the target of
        // later requests.
        server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{"mUserId":"u1"}})");
        // Passing false for the last argument selects the named-user login path rather than the
        // anonymous one, as the request table below shows.
        ASSERT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
        // Clearing the recorded requests after the login lets each test count only the requests it
        // sends itself.
        server().clearRequests();
        // Clearing the callback log drops the connect's "onLogin:200" entry so that it does not
        // appear in each test's expected list.
        calls.calls.clear();
    }

    // The answer of the next request, whatever its path.
    void answerNext(const std::string& body, int status = 200) { server().forceNext("*", status, body); }

    // A plain member, constructed anew for each test. The cancel and keep-alive tests share it
    // across threads.
    VeltoHttpSignal client;
    Recorder calls;

private:
    // A raw static pointer that lives from SetUpTestSuite to TearDownTestSuite.
    static LocalServer* server_;
};

// Starts as null until the suite's setup runs.
LocalServer* HttpClientTest::server_ = nullptr;

// ---- Requests: verb, path, query order and body ----------------------------------

struct RequestCase {
    // Shown by SCOPED_TRACE, so a failing case names itself.
    const char* name;
    // The host is passed only for Login. Every other operation uses the server it learned from
    // connect.
    std::function<int(VeltoHttpSignal&, const std::string& host)> call;
    // The HTTP verb the server must record, compared as text.
    const char* method;
    // Compared byte for byte against the request target, so both the order of query parameters and
    // the exact percent-escapes matter: "@" must travel as %40 and "/" as %2F inside a query
    // value.
    std::string target;  // raw, as it travels
    // Lets the check tell an absent body (nullptr) from an empty one (""). An empty body must
    // still come with Content-Length 0.
    const char* body;    // nullptr: no body at all
    // The check turns a non-empty name into the one expected entry "name:200". An empty name
    // expects no callback at all.
    const char* callback;  // "" when the operation reports only by its result
};

// Sends each operation once against a forced code-200 answer. It then checks the verb, the raw
// target, the Content-Type, the body with its length, and the callbacks reported.
TEST_F(HttpClientTest, EachOperationSendsItsRequest) {
    // Out-arguments for QueryUsers, GetConferenceResource and CallPhone. The lambdas capture them
    // by reference, so they must outlive the cases array.
    std::string s1, s2;
    int code = 0;
    // A detail record that GetConferenceDetail fills. It is captured by reference like s1 and s2.
    conferences_info info;
    // The table fixes the client's query layout. Empty optional parameters are dropped from
    // GetMyConferences and from CreateOrJoinConference (only "j=" remains), while Login's domain,
    // SelectFriends' search and SplitScreen's value stay as empty parameters. The anonymous login
    // omits the domain. HandsUp agree and refuse omit the nickname, while apply, "reapplying" and
    // "agree_apply" keep it. Eight operations have their own callback; the rest report only
    // through their result.
    const RequestCase cases[] = {
        {"Login", [](auto& c, auto& h) { return c.Login(h, "demo", "pw", "pc-win", "", false); }, "GET",
         "/clientApi/loginClient?username=demo&password=pw&clientType=pc-win&domain=", nullptr, "onLogin"},
        {"Login anonymous", [](auto& c, auto& h) { return c.Login(h, "Guest", "", "pc-win", "dom", true); },
         "GET", "/clientApi/loginClientAnonymous?nickname=Guest&password=&clientType=pc-win", nullptr, "onLogin"},
        {"KeepAlive", [](auto& c, auto&) { return c.KeepAlive("u1", "ep1", "1700000000000"); }, "GET",
         "/clientApi/keepAlive/u1/ep1/1700000000000", nullptr, ""},
        {"CreateOrJoin bare", [](auto& c, auto&) { return c.CreateOrJoinConference("", "", "", ""); }, "GET",
         "/clientApi/createOrJoinConference?j=", nullptr, "onCreateOrJoinConference"},
        {"CreateOrJoin full", [](auto& c, auto&) { return c.CreateOrJoinConference("8001", "p1", "o1", "u1@vc/ep"); },
         "GET", "/clientApi/createOrJoinConference?j=u1%40vc%2Fep&r=8001&p=p1&op=o1", nullptr,
         "onCreateOrJoinConference"},
        {"GrantAdmin", [](auto& c, auto&) { return c.GrantAdmin("8001", "j2", "u1"); }, "GET",
         "/user/grantAdmin?r=8001&j=j2&i=u1", nullptr, "onGrantAdmin"},
        {"GetModerator", [](auto& c, auto&) { return c.GetModerator("8001", "j1", "mp"); }, "GET",
         "/user/getModerator?r=8001&j=j1&p=mp", nullptr, "onGetModerator"},
        {"GetMyConferences bare", [](auto& c, auto&) { return c.GetMyConferences(10, "u1", "", 2, "", "", ""); },
         "GET", "/clientApi/conferences/u1?count=10&page=2", nullptr, "onGetMyConferences"},
        {"GetMyConferences full",
         [](auto& c, auto&) { return c.GetMyConferences(10, "u1", "2024-01-02", 1, "CTA0", "MSA0", "abc"); }, "GET",
         "/clientApi/conferences/u1?count=10&page=1&type=CTA0&date=2024-01-02&status=MSA0&search=abc", nullptr,
         "onGetMyConferences"},
        {"GetMyConferences search", [](auto& c, auto&) { return c.GetMyConferences(5, "u1", "", 0, "", "", "x"); },
         "GET", "/clientApi/conferences/u1?count=5&page=0&search=x", nullptr, "onGetMyConferences"},
        {"BookConferences", [](auto& c, auto&) { return c.BookConferences("u1", R"({"title":"t"})"); }, "POST",
         "/clientApi/conferences/u1", R"({"title":"t"})", "onBookConferences"},
        {"BookConferences empty", [](auto& c, auto&) { return c.BookConferences("u1", ""); }, "POST",
         "/clientApi/conferences/u1", "", "onBookConferences"},
        {"DeleteConference", [](auto& c, auto&) { return c.DeleteConference("u1", "c9"); }, "DELETE",
         "/clientApi/conferences/c9/u1", nullptr, ""},
        {"SelectFriends", [](auto& c, auto&) { return c.SelectFriends("u1", ""); }, "GET",
         "/clientApi/selectFriends/u1?search=", nullptr, "onGetSearchContacts"},
        {"GetContacts", [](auto& c, auto&) { return c.GetContacts("u1"); }, "GET", "/clientApi/friends/u1", nullptr,
         "onGetContacts"},
        {"AddFriends", [](auto& c, auto&) { return c.AddFriends("u1", "f2", R"({"a":1})"); }, "POST",
         "/clientApi/friends/u1/f2", R"({"a":1})", ""},
        {"DeleteFriends", [](auto& c, auto&) { return c.DeleteFriends("u1", "f2"); }, "DELETE",
         "/clientApi/friends/u1/f2", nullptr, ""},
        {"QueryUsers", [&](auto& c, auto&) { return c.QueryUsers("u1", s1, s2); }, "GET", "/clientApi/users/u1",
         nullptr, "onQueryUser"},
        {"ModifyUsers", [](auto& c, auto&) { return c.ModifyUsers(R"({"meetPassword":"1"})"); }, "PUT",
         "/clientApi/users", R"({"meetPassword":"1"})", ""},
        {"ModifyUsers empty", [](auto& c, auto&) { return c.ModifyUsers(""); }, "PUT", "/clientApi/users", "", ""},
        {"LockConference on", [](auto& c, auto&) { return c.LockConference("", "8001", true); }, "GET",
         "/conference/lock?i=&r=8001&l=true", nullptr, ""},
        {"LockConference off", [](auto& c, auto&) { return c.LockConference("u1", "8001", false); }, "GET",
         "/conference/lock?i=u1&r=8001&l=false", nullptr, ""},
        {"StartRecord", [](auto& c, auto&) { return c.StartRecord("u1", "8001", "rec", "me", "rp", "recording"); },
         "GET", "/clientApi/record/call/u1/8001?userId=u1&rule=recording&roomPassword=rp&userJid=me&record=rec",
         nullptr, "onStartRecord"},
        {"StopRecord", [](auto& c, auto&) { return c.StopRecord("u1", "me", "8001", "rj"); }, "GET",
         "/clientApi/record/close/u1/8001?recordJid=rj&userJid=me", nullptr, "onStopRecord"},
        {"MyRecords", [](auto& c, auto&) { return c.MyRecords("u1"); }, "GET", "/clientApi/records/u1", nullptr, ""},
        {"GetRecordDetails", [](auto& c, auto&) { return c.GetRecordDetails("u1", "r7"); }, "GET",
         "/clientApi/records/u1/r7", nullptr, ""},
        {"GetConferenceDetail", [&](auto& c, auto&) { return c.GetConferenceDetail("u1", "c9", info); }, "GET",
         "/clientApi/conferences/c9/u1", nullptr, ""},
        {"SetStage screen", [](auto& c, auto&) { return c.SetStage("8001", "me", "st", true); }, "GET",
         "/clientApi/stage/8001?userJid=me&stageJid=st&screen=true", nullptr, ""},
        {"SetStage camera", [](auto& c, auto&) { return c.SetStage("8001", "me", "st", false); }, "GET",
         "/clientApi/stage/8001?userJid=me&stageJid=st&screen=false", nullptr, ""},
        {"SplitScreen", [](auto& c, auto&) { return c.SplitScreen("8001", "me", "5"); }, "GET",
         "/clientApi/splitScreen/8001?userJid=me&splitScreen=5", nullptr, ""},
        {"SplitScreen empty", [](auto& c, auto&) { return c.SplitScreen("8001", "me", ""); }, "GET",
         "/clientApi/splitScreen/8001?userJid=me&splitScreen=", nullptr, ""},
        {"SelectParticipants", [](auto& c, auto&) { return c.SelectParticipants("8001", "me", "a,b&c"); }, "GET",
         "/clientApi/selectParticipants/8001?userJid=me&participants=a%2Cb%26c", nullptr, ""},
        {"GetConferenceResource", [&](auto& c, auto&) { return c.GetConferenceResource("8001", "me", s1, s2); },
         "GET", "/clientApi/conference/resources?roomNumber=8001&userJid=me", nullptr, ""},
        {"HandsUp apply", [](auto& c, auto&) { return c.HandsUp("apply", "8001", "me", ""); }, "GET",
         "/clientApi/handsUp/apply/8001?userJid=me&nickname=", nullptr, ""},
        {"HandsUp agree", [](auto& c, auto&) { return c.HandsUp("agree", "8001", "p2", "Nick"); }, "GET",
         "/clientApi/handsUp/agree/8001?userJid=p2", nullptr, ""},
        {"HandsUp refuse", [](auto& c, auto&) { return c.HandsUp("refuse", "8001", "p2", "Nick"); }, "GET",
         "/clientApi/handsUp/refuse/8001?userJid=p2", nullptr, ""},
        {"HandsUp apply in a word", [](auto& c, auto&) { return c.HandsUp("reapplying", "8001", "me", "N"); },
         "GET", "/clientApi/handsUp/reapplying/8001?userJid=me&nickname=N", nullptr, ""},
        {"HandsUp apply before agree", [](auto& c, auto&) { return c.HandsUp("agree_apply", "8001", "me", "N"); },
         "GET", "/clientApi/handsUp/agree_apply/8001?userJid=me&nickname=N", nullptr, ""},
        {"ExtendConferenceTime", [](auto& c, auto&) { return c.ExtendConferenceTime("8001", "u1", 30); }, "GET",
         "/clientApi/conferences/extend/8001?userId=u1&lengthTime=30", nullptr, ""},
        {"CallPhone", [&](auto& c, auto&) { return c.CallPhone("8001", "me", "13800000000", s1, code); }, "GET",
         "/clientApi/phone/13800000000?roomNumber=8001&userJid=me", nullptr, ""},
    };
    // The operations need a known server, and connect supplies it. Its login is then cleared away
    // from the counts.
    connect();
    // Each case starts with empty request and callback logs, so the size and equality checks see
    // only that case.
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearRequests();
        calls.calls.clear();
        // A path of "*" matches whatever this case sends. Every operation, including the ones
        // without a callback, is expected to return 0 on code 200.
        answerNext(R"({"code":200})");

        // The same client is reused across all cases, so an operation that changed the client's
        // state would affect every case after it.
        EXPECT_EQ(c.call(client, server().host()), 0);

        const std::vector<RecordedRequest> sent = server().requests();
        // Exactly one request per operation. If retries or extra lookups appear, this stops the
        // case before the field checks.
        ASSERT_EQ(sent.size(), 1u);
        const RecordedRequest& r = sent.front();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, c.target);
        // Only POST and PUT carry a body here.
        const bool json = r.method == "POST" || r.method == "PUT";
        // Those methods must send exactly this Content-Type string. GET and DELETE must send none,
        // which header() reports as an empty text.
        EXPECT_EQ(r.header("Content-Type"), json ? "application/json;charset=UTF-8" : "");
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
            // The length is the byte count of the expected body. For example, {"title":"t"} is 13
            // bytes, so the header must read "13".
            EXPECT_EQ(r.header("Content-Length"), std::to_string(std::string(c.body).size()));
        } else {
            EXPECT_TRUE(r.body.empty());
            // With no body, a Content-Length header may be left out or may be "0", but nothing
            // else.
            EXPECT_FALSE(r.hasHeader("Content-Length") && r.header("Content-Length") != "0");
        }
        // Built per case so that an empty callback name yields an empty vector, not a vector
        // holding ":200".
        const std::vector<std::string> expected =
            *c.callback ? std::vector<std::string>{std::string(c.callback) + ":200"} : std::vector<std::string>{};
        // Also proves that an operation without a callback triggers none of the others.
        EXPECT_EQ(calls.calls, expected);
    }
}

// An empty action, an unknown word and an upper-case "APPLY" must all return -1 before anything is
// sent. Since the lower-case "apply" is sent, the action comparison is case-sensitive.
TEST_F(HttpClientTest, UnknownHandsUpActionSendsNothing) {
    connect();
    for (const char* action : {"", "raise", "APPLY"}) {
        SCOPED_TRACE(action);
        EXPECT_EQ(client.HandsUp(action, "8001", "me", "N"), -1);
    }
    // connect cleared the log, so an empty log means none of the three calls reached the server.
    EXPECT_TRUE(server().requests().empty());
}

// ---- Escaping: every text reaches the server as it was given ----------------------

TEST_F(HttpClientTest, TextsRoundTripThroughQueryAndPath) {
    // Covers a blank, query delimiters, plus and equals signs, a percent sign, non-ASCII UTF-8, a
    // slash, dot segments, the empty text and a text made only of unreserved characters.
    const std::string values[] = {"John Smith", "a&b#c", "x+y=z?", "100%", "Zo\u00eb \u4f1a\u8bae",
                                  "a/b",        "..",    ".",      "",     "abc-123_x.y~z"};
    connect();  // the logins below fail: the later requests go to the server of this one
    // Each value goes through query escaping in the login and path escaping in GetContacts within
    // the same round.
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        server().clearRequests();
        // The same value fills the username, password and domain, so one round checks three query
        // parameters at once.
        client.Login(server().host(), value, value, "pc-win", value, false);
        // The value becomes a single path segment of the friends request.
        client.GetContacts(value);

        const std::vector<RecordedRequest> sent = server().requests();
        // Both requests must reach the server even though the login fails: a failed login leaves
        // the connect's server in place.
        ASSERT_EQ(sent.size(), 2u);
        // param() returns the decoded value. It can only equal the input if the client escaped
        // "&", "#", "+", "=", "?" and "%" so that none of them changed the query's structure.
        for (const char* key : {"username", "password", "domain"}) EXPECT_EQ(sent[0].param(key), value) << key;
        // Four parameters: username, password, clientType and domain. With "a&b#c", for example,
        // an unescaped "&" would add a fifth and "#" would cut the query short.
        EXPECT_EQ(sent[0].query.size(), 4u);
        // The path must come back as exactly the given text. A slash in "a/b" may not split the
        // segment, and ".." or "." may not be resolved away.
        EXPECT_EQ(sent[1].path, "/clientApi/friends/" + value);
    }
    // Plain ids travel unchanged.
    EXPECT_EQ(server().lastRequest().target, "/clientApi/friends/abc-123_x.y~z");
}

// ---- The answer rule ----------------------------------------------------------------

TEST_F(HttpClientTest, AnswerCodeRule) {
    // One answer to a forced login and the code the callback must report for it.
    struct Case {
        const char* name;
        // The HTTP status sent with the body. The cases show the status itself never becomes the
        // reported code.
        int status;
        std::string body;
        int code;
    };
    // The rule as the cases define it. "mcode" wins over "code", and a null mcode falls back to
    // code. Only a JSON integer within int range counts, so the text "200" and 2e10 give 0. Any
    // top level other than an object gives 0. A comment before the object is accepted. Nesting
    // 5000 levels deep gives 0, even though code 200 was read first, whereas the truncated answer
    // in a later test keeps its 200.
    const Case cases[] = {
        {"mcode wins", 200, R"({"mcode":401,"code":200})", 401},
        {"null mcode", 200, R"({"mcode":null,"code":200})", 200},
        {"code as text", 200, R"({"code":"200"})", 0},
        {"no code", 200, R"({"msg":"ok","obj":{}})", 0},
        {"code out of range", 200, R"({"code":2e10})", 0},
        {"empty body", 200, "", 0},
        {"html page", 502, "<html><body><h1>502 Bad Gateway</h1></body></html>", 0},
        {"array at the top", 200, R"([{"code":200}])", 0},
        {"number at the top", 200, "200", 0},
        {"server error status, code 200", 500, R"({"code":200})", 200},
        {"not found", 404, R"({"code":404})", 404},
        {"comment before the object", 200, "/* c */ {\"code\":200}", 200},
        {"deeply nested", 200, R"({"code":200,"obj":)" + std::string(5000, '['), 0},
    };
    // The login path is forced anew for each case, and there is no connect, so every case logs in
    // from scratch.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.calls.clear();
        server().forceNext("/clientApi/loginClient", c.status, c.body);
        // Only code 200 yields 0. Every other code, including 0 for an unreadable answer, yields
        // -1.
        EXPECT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), c.code == 200 ? 0 : -1);
        // Exactly one callback per login, carrying the derived code, even when the transfer or the
        // parse failed.
        EXPECT_EQ(calls.calls, std::vector<std::string>{"onLogin:" + std::to_string(c.code)});
    }
}

// A failed answer must not overwrite the record of the login that stands.
TEST_F(HttpClientTest, FailedAnswerLeavesRecordAsItStood) {
    // The first login sets two members, so the test can check that both survive.
    server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{"mUserId":"u1","videoNum":4}})");
    ASSERT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
    // This answer carries a record, but its code is 403, so the client must take none of it.
    server().forceNext("/clientApi/loginClient", 200, R"({"code":403,"obj":{"mUserId":"other"}})");
    // The failed login returns -1.
    EXPECT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), -1);
    // onLogin copies whatever record it receives, so u1 here shows that the client passed its
    // unchanged record rather than the answer's "other".
    EXPECT_EQ(calls.login.mUserId, "u1");
    EXPECT_EQ(calls.login.videoNum, 4);
}

// The body stops inside the mUserName string. The members read before the cut are kept and code
// 200 still counts.
TEST_F(HttpClientTest, TruncatedAnswerKeepsWhatArrived) {
    server().forceNext("/clientApi/loginClient", 200,
                       R"({"code":200,"obj":{"mUserId":"partial","videoNum":3,"mUserName":"cut-)");
    // Returns 0 because the code was read before the break.
    EXPECT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
    EXPECT_EQ(calls.login.mUserId, "partial");
    EXPECT_EQ(calls.login.videoNum, 3);
    // The cut text is taken as empty rather than as the partial "cut-" that arrived.
    EXPECT_EQ(calls.login.mUserName, "");
}

// With no callback, Login must still return its result and keep the record it filled.
TEST_F(HttpClientTest, NoCallbackStillFillsAndReturns) {
    client.SetCallback(nullptr);
    // This login runs with the callback unset, so its record can only be kept inside the client.
    server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{"mUserId":"u1"}})");
    EXPECT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
    client.SetCallback(&calls);
    // This login fails with code 500 while the callback is set again.
    server().forceNext("/clientApi/loginClient", 200, R"({"code":500})");
    // onLogin receives the client's record unchanged.
    client.Login(server().host(), "demo", "pw", "pc-win", "", false);
    EXPECT_EQ(calls.login.mUserId, "u1");  // filled by the first login, kept by the failed second
}

// ---- Records ---------------------------------------------------------------------

TEST_F(HttpClientTest, LoginFillsEveryMember) {
    // currentTimeMillis and messageServerPort arrive as JSON numbers but are stored as texts. The
    // millisecond value is beyond 32 bits and must keep all its digits. The third ICE entry is an
    // empty object.
    server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{
        "currentTimeMillis":1700000000123,"mUserId":"u1","mUserName":"Demo","messageServer":"127.0.0.1",
        "messageServerPort":5222,"phone":"1380","email":"d@x","endpoint":"ep1","hasRecord":true,"cNumber":"8001",
        "photo":"p.png","logo":"l.png","mainLogo":"m.png","meetLogo":"ml.png","copyright":"c 2024","videoNum":9,
        "turn":{"iceServers":[{"url":"turn:a","username":"ua","credential":"ca"},{"url":"stun:b"},{}]}}})");
    // ASSERT stops the test here if the login did not return 0.
    ASSERT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
    const conference_login_info& l = calls.login;
    // "5222" and "1700000000123" in the expected list show the numbers turned into their decimal
    // digits.
    EXPECT_EQ((Texts{l.currentTimeMillis, l.mUserId, l.mUserName, l.messageServer, l.messageServerPort, l.phone,
                     l.email, l.endpoint, l.cNumber, l.photo, l.logo, l.mainLogo, l.meetLogo, l.copyright}),
              (Texts{"1700000000123", "u1", "Demo", "127.0.0.1", "5222", "1380", "d@x", "ep1", "8001", "p.png",
                     "l.png", "m.png", "ml.png", "c 2024"}));
    EXPECT_TRUE(l.hasRecord);
    EXPECT_EQ(l.videoNum, 9);
    // The empty object still yields an entry, with empty url, username and credential.
    ASSERT_EQ(l.iceServers.size(), 3u);
    EXPECT_EQ((Texts{l.iceServers[0].url, l.iceServers[0].username, l.iceServers[0].credential,
                     l.iceServers[1].url, l.iceServers[2].url}),
              (Texts{"turn:a", "ua", "ca", "stun:b", ""}));

    // Lists are replaced, not appended to.
    const std::pair<const char*, std::size_t> later[] = {
        {R"({"code":200,"obj":{"turn":{"iceServers":[{"url":"a"},{"url":"b"}]}}})", 2},
        {R"({"code":200,"obj":{"turn":{}}})", 0},
        {R"({"code":200,"obj":{"turn":null}})", 0},
    };
    // A list of two replaces the three from before. An empty turn object and a null turn both
    // leave zero entries rather than the last list.
    for (const auto& [body, count] : later) {
        SCOPED_TRACE(body);
        server().forceNext("/clientApi/loginClient", 200, body);
        ASSERT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
        EXPECT_EQ(calls.login.iceServers.size(), count);
    }
}

// The answer mixes texts, numbers and flags to check that the join record takes each member.
TEST_F(HttpClientTest, JoinFillsEveryMember) {
    connect();
    // "rules" is a nested object whose autoRecord lands in the flat autoRecord member. In rbwc,
    // width is a text, height a number, and bandwidth has a leading blank.
    answerNext(R"({"code":200,"obj":{"videoBandwidth":"2048","op":"o","moderatorJid":"m@x","vb":"v","focusJid":"f@x",
        "title":"T","resolution":"720","gw":"gw1","withAudio":false,"r":"8001","withVideo":true,"videoEncoding":"VP8",
        "audioEncoding":"opus","md5MeetPass":"h","stageJid":"s@x","maxViewNum":"9","conferenceType":"CTA0",
        "record":"rec@x","rules":{"autoRecord":"CRAO"},"rbwc":[{"width":"1280","height":720,"bandwidth":" 1024"}]}})");
    // Passes room 8001 with empty passwords.
    ASSERT_EQ(client.CreateOrJoinConference("8001", "", "", "me"), 0);
    const conference_join_info& j = calls.join;
    // The expected texts follow the answer's members in order, ending with autoRecord from the
    // nested rules.
    EXPECT_EQ((Texts{j.videoBandwidth, j.op, j.moderatorJid, j.vb, j.focusJid, j.title, j.resolution, j.gw, j.r,
                     j.videoEncoding, j.audioEncoding, j.md5MeetPass, j.stageJid, j.maxViewNum, j.conferenceType,
                     j.record, j.autoRecord}),
              (Texts{"2048", "o", "m@x", "v", "f@x", "T", "720", "gw1", "8001", "VP8", "opus", "h", "s@x", "9",
                     "CTA0", "rec@x", "CRAO"}));
    EXPECT_FALSE(j.withAudio);
    EXPECT_TRUE(j.withVideo);
    ASSERT_EQ(j.rbwc.size(), 1u);
    // The text "1280" and the padded " 1024" both come out as ints, as does the plain number 720.
    EXPECT_EQ((std::vector<int>{j.rbwc[0].width, j.rbwc[0].height, j.rbwc[0].bandwidth}),
              (std::vector<int>{1280, 720, 1024}));
}

TEST_F(HttpClientTest, MediaFlagsAreFalseOnlyForFalse) {
    const std::pair<const char*, bool> cases[] = {
        {"false", false}, {R"("false")", false}, {R"("FALSE")", true}, {"0", true},
        {"true", true},   {"null", true},        {R"("")", true},      {"1.5", true},
    };
    connect();
    for (const auto& [json, expected] : cases) {
        SCOPED_TRACE(json);
        // The same JSON value is put in both flags.
        answerNext(std::string(R"({"code":200,"obj":{"withAudio":)") + json + ",\"withVideo\":" + json + "}}");
        // Each join overwrites both flags. The answer after a false case turns them true again, so
        // no value lingers from an earlier join.
        ASSERT_EQ(client.CreateOrJoinConference("8001", "", "", "me"), 0);
        EXPECT_EQ(calls.join.withAudio, expected);
        EXPECT_EQ(calls.join.withVideo, expected);
    }
    // A join whose answer lacks both members leaves them true, so an absent flag reads as true.
    answerNext(R"({"code":200,"obj":{}})");
    ASSERT_EQ(client.CreateOrJoinConference("8001", "", "", "me"), 0);
    EXPECT_TRUE(calls.join.withAudio);
    EXPECT_TRUE(calls.join.withVideo);
}

// A member of a type its conversion cannot read makes the answer no valid
// answer: code 0, result -1, and nothing of it is taken.
TEST_F(HttpClientTest, MembersOfTheWrongTypeFailTheOperation) {
    // One answer with a member of the wrong type, the operation that reads it, and the exact
    // callback entries expected.
    struct Case {
        const char* name;
        std::string answer;
        std::function<int(VeltoHttpSignal&)> call;
        // Empty for operations that have no callback. Otherwise the single entry with code 0.
        Texts reported;
    };
    // connect gives the operations a server, so the failures here come from the answers alone.
    connect();
    // Copied once so the login lambda can capture it by reference.
    const std::string host = server().host();
    const auto login = [&](VeltoHttpSignal& c) { return c.Login(host, "demo", "pw", "pc-win", "", false); };
    const auto join = [](VeltoHttpSignal& c) { return c.CreateOrJoinConference("8001", "", "", "me"); };
    const auto meetings = [](VeltoHttpSignal& c) { return c.GetMyConferences(10, "u1", "", 1, "", "", ""); };
    // Marker values in the out-arguments. Any partial write by a failing operation would replace
    // one of them.
    std::string meet = "keep-m", owner = "keep-o", gw = "keep-g", record = "keep-r";
    // A detail record whose title must stay "keep" when the failing detail answer offers "new".
    conferences_info detail;
    detail.title = "keep";
    // The text "9" fails as an int here, even though rbwc accepts texts such as "1280". 2147483648
    // is one past the int maximum. A negative lengthTime fails for the unsigned fields. "msg" must
    // not be an object, because the meeting total is read from it. A meeting list answered with an
    // object instead of an array fails. A contact's onLine set to "yes" fails.
    const Case cases[] = {
        {"text as a flag", R"({"code":200,"obj":{"mUserId":"x","hasRecord":"yes"}})", login, {"onLogin:0"}},
        {"object as a text", R"({"code":200,"obj":{"mUserId":"x","mUserName":{"first":"D"}}})", login, {"onLogin:0"}},
        {"text as a number", R"({"code":200,"obj":{"mUserId":"x","videoNum":"9"}})", login, {"onLogin:0"}},
        {"number beyond int", R"({"code":200,"obj":{"mUserId":"x","videoNum":2147483648}})", login, {"onLogin:0"}},
        {"text as a list", R"({"code":200,"obj":{"mUserId":"x","turn":{"iceServers":"none"}}})", login,
         {"onLogin:0"}},
        {"number as a list entry", R"({"code":200,"obj":{"mUserId":"x","turn":{"iceServers":[1]}}})", login,
         {"onLogin:0"}},
        {"list as the record", R"({"code":200,"obj":[{"mUserId":"x"}]})", login, {"onLogin:0"}},
        {"object as a media flag", R"({"code":200,"obj":{"r":"x","withAudio":{}}})", join,
         {"onCreateOrJoinConference:0"}},
        {"text as the steps", R"({"code":200,"obj":{"r":"x","rbwc":"1280"}})", join, {"onCreateOrJoinConference:0"}},
        {"text as the rules", R"({"code":200,"obj":{"r":"x","rules":"CRAO"}})", join,
         {"onCreateOrJoinConference:0"}},
        {"object as the meeting list", R"({"code":200,"msg":"1","obj":{}})", meetings, {"onGetMyConferences:0"}},
        {"negative as unsigned", R"({"code":200,"msg":"1","obj":[{"lengthTime":-5}]})", meetings,
         {"onGetMyConferences:0"}},
        {"object as the total", R"({"code":200,"msg":{},"obj":[]})", meetings, {"onGetMyConferences:0"}},
        {"text as a contact's flag", R"({"code":200,"obj":[{"mUserId":"f","onLine":"yes"}]})",
         [](VeltoHttpSignal& c) { return c.GetContacts("u1"); }, {"onGetContacts:0"}},
        {"negative as a detail's unsigned", R"({"code":200,"obj":{"title":"new","lengthTime":-5}})",
         [&](VeltoHttpSignal& c) { return c.GetConferenceDetail("u1", "c1", detail); }, {}},
        {"object as a password", R"({"code":200,"obj":{"meetPassword":{"x":1},"ownerPassword":"o"}})",
         [&](VeltoHttpSignal& c) { return c.QueryUsers("u1", meet, owner); }, {}},
        {"list as the gateway", R"({"code":200,"obj":{"gw":["a"],"record":"r"}})",
         [&](VeltoHttpSignal& c) { return c.GetConferenceResource("8001", "me", gw, record); }, {}},
    };
    // A snapshot of the connect's login record to compare against after each failing login.
    const conference_login_info before = calls.login;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.calls.clear();
        // A marker total. Failed meeting answers must set it to 0, and every other operation must
        // leave it as -1.
        calls.meetings.total = -1;
        // Two placeholder contacts. A failed contacts answer empties the list, and every other
        // operation keeps both entries.
        calls.contacts.list.assign(2, {});
        answerNext(c.answer);
        // A member of the wrong type fails the whole operation, even when the code is 200.
        EXPECT_EQ(c.call(client), -1);
        EXPECT_EQ(calls.calls, c.reported);
        // Records and out-arguments as they stood, lists empty.
        EXPECT_EQ(calls.login.mUserId, before.mUserId);
        // connect never joined, so a failing join that took its "r" member would change this from
        // empty.
        EXPECT_EQ(calls.join.r, "");
        // For the meeting cases, the failure clears the total to 0. Every other case must leave
        // the marker -1.
        EXPECT_EQ(calls.meetings.total, c.reported == Texts{"onGetMyConferences:0"} ? 0 : -1);
        // Only a failed contacts answer empties the list. The other cases keep both placeholders.
        EXPECT_EQ(calls.contacts.list.size(), c.reported == Texts{"onGetContacts:0"} ? 0u : 2u);
        // None of the out-arguments and none of the detail record change on a failing answer.
        EXPECT_EQ((Texts{meet, owner, gw, record, detail.title}), (Texts{"keep-m", "keep-o", "keep-g", "keep-r", "keep"}));
    }
}

// Each width, height and bandwidth is read as a leading integer. "1920px" gives 1920, "+1080"
// gives 1080, "-1" gives -1, and " 1024" gives 1024.
TEST_F(HttpClientTest, ResolutionStepsReadAsLeadingIntegers) {
    struct Case {
        const char* rbwc;
        std::vector<int> numbers;  // width, height, bandwidth of each step read
    };
    // A step with an unreadable width, such as "wide", a missing width, or "99999999999", which
    // exceeds int, is dropped while the others stay. A fractional 2.5 or a boolean also drops its
    // step. A null rbwc gives an empty list. All of these still return 0, unlike a text in place
    // of the list, which fails the operation.
    const Case cases[] = {
        {R"([{"width":"1280","height":720,"bandwidth":" 1024"}])", {1280, 720, 1024}},
        {R"([{"width":"1920px","height":"+1080","bandwidth":"-1"}])", {1920, 1080, -1}},
        {R"([{"width":"wide","height":1,"bandwidth":1},{"width":640,"height":360,"bandwidth":512}])", {640, 360, 512}},
        {R"([{"height":1,"bandwidth":1},{"width":"99999999999","height":1,"bandwidth":1}])", {}},
        {R"([{"width":2.5,"height":true,"bandwidth":3}])", {}},
        {"null", {}},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rbwc);
        // Splices the case's rbwc value into an otherwise minimal join answer.
        answerNext(std::string(R"({"code":200,"obj":{"rbwc":)") + c.rbwc + "}}");
        ASSERT_EQ(client.CreateOrJoinConference("8001", "", "", "me"), 0);
        // The steps are flattened to width, height and bandwidth per step, so two steps give six
        // numbers.
        std::vector<int> numbers;
        for (const resolution_bandwidth& step : calls.join.rbwc) {
            numbers.insert(numbers.end(), {step.width, step.height, step.bandwidth});
        }
        EXPECT_EQ(numbers, c.numbers);
    }
}

// The meeting total comes from the answer's "msg". The text "37" gives 37, a number gives its
// value, and a non-numeric or beyond-int text gives 0. A code-500 answer gives -1 with total 0 and
// no entries, even though the answer carries entries.
TEST_F(HttpClientTest, MeetingListTakesTotalFromMsg) {
    struct Case {
        const char* answer;
        int result;
        int total;
        std::size_t entries;
    };
    const Case cases[] = {
        {R"({"code":200,"msg":"37","obj":[{},{},{}]})", 0, 37, 3},
        {R"({"code":200,"msg":"ok","obj":[{}]})", 0, 0, 1},
        {R"({"code":200,"msg":12,"obj":null})", 0, 12, 0},
        {R"({"code":200,"msg":"99999999999","obj":[]})", 0, 0, 0},
        {R"({"code":500,"msg":"37","obj":[{},{}]})", -1, 0, 0},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case overwrites both total and list, so no values linger from the previous case;
        // for example, "ok" after "37" must read 0.
        answerNext(c.answer);
        // The whole call happens under the current case's trace, which labels any failure.
        EXPECT_EQ(client.GetMyConferences(10, "u1", "", 1, "", "", ""), c.result);
        EXPECT_EQ(calls.meetings.total, c.total);
        EXPECT_EQ(calls.meetings.list.size(), c.entries);
    }
}

// The meeting answer carries every member of a meeting and two users, the second with only an id.
TEST_F(HttpClientTest, MeetingFillsEveryMember) {
    connect();
    answerNext(R"({"code":200,"msg":"1","obj":[{"mConferenceId":"c1","cNumber":"8001","status":"MSA0","title":"T",
        "startTime":"2024-01-02 10:00","lengthTime":60,"number":5,"meetPassword":"mp","ownerPassword":"op",
        "cycle":1,"cycleDmy":2,"cycleStartPre":"a","cycleEndDay":"b","layout":3,"createTime":"ct","updateTime":"ut",
        "type":"CTOT","notice":4,"ownerUserId":"u1","mConferenceUsers":[{"mUserId":"u1","mConferenceId":"c1",
        "owner":"CRUO","userName":"Demo"},{"mUserId":"u2"}]}]})");
    // Page 1, with count 10, for the same user id as connect.
    ASSERT_EQ(client.GetMyConferences(10, "u1", "", 1, "", "", ""), 0);
    ASSERT_EQ(calls.meetings.list.size(), 1u);
    const conferences_info& m = calls.meetings.list[0];
    EXPECT_EQ((Texts{m.mConferenceId, m.cNumber, m.status, m.title, m.startTime, m.meetPassword, m.ownerPassword,
                     m.cycleStartPre, m.cycleEndDay, m.createTime, m.updateTime, m.type, m.ownerUserId}),
              (Texts{"c1", "8001", "MSA0", "T", "2024-01-02 10:00", "mp", "op", "a", "b", "ct", "ut", "CTOT", "u1"}));
    // The six fields read as unsigned numbers.
    EXPECT_EQ((std::vector<unsigned>{m.lengthTime, m.number, m.cycle, m.cycleDmy, m.layout, m.notice}),
              (std::vector<unsigned>{60, 5, 1, 2, 3, 4}));
    // Both users are kept, even though the second carries only mUserId.
    ASSERT_EQ(m.mConferenceUsers.size(), 2u);
    const conference_user_info& u = m.mConferenceUsers[0];
    EXPECT_EQ((Texts{u.mUserId, u.mConferenceId, u.owner, u.userName, m.mConferenceUsers[1].mUserId}),
              (Texts{"u1", "c1", "CRUO", "Demo", "u2"}));
}

// GetConferenceDetail fills a record the caller owns. A failure must leave it untouched, and a
// success must replace all of it.
TEST_F(HttpClientTest, DetailReplacesTheCallersRecord) {
    connect();
    conferences_info info;
    info.title = "old";
    info.lengthTime = 30;
    // Two placeholder users, built from four texts each, that a successful answer must remove.
    info.mConferenceUsers = {{"a", "", "", ""}, {"b", "", "", ""}};

    answerNext(R"({"code":404})");
    // A failed detail returns -1 and leaves title and users as they stood.
    EXPECT_EQ(client.GetConferenceDetail("u1", "c1", info), -1);
    EXPECT_EQ(info.title, "old");
    EXPECT_EQ(info.mConferenceUsers.size(), 2u);

    // Sets only the id, a null lengthTime and one user.
    answerNext(R"({"code":200,"obj":{"mConferenceId":"c1","lengthTime":null,"mConferenceUsers":[{"mUserId":"c"}]}})");
    EXPECT_EQ(client.GetConferenceDetail("u1", "c1", info), 0);
    EXPECT_EQ(info.mConferenceId, "c1");
    // A title the answer leaves out is cleared, not kept from the caller's record.
    EXPECT_EQ(info.title, "");
    // A null lengthTime reads as 0, not as a type failure.
    EXPECT_EQ(info.lengthTime, 0u);
    // The list is replaced, not appended to: one user, not three.
    ASSERT_EQ(info.mConferenceUsers.size(), 1u);
    EXPECT_EQ(info.mConferenceUsers[0].mUserId, "c");
}

// Runs the same answers through GetContacts and then SelectFriends and expects both to fill and
// empty the shared list alike.
TEST_F(HttpClientTest, ContactsFillEveryMemberAndFailEmpty) {
    connect();
    const std::function<int()> operations[] = {[&] { return client.GetContacts("u1"); },
                                               [&] { return client.SelectFriends("u1", "d"); }};
    for (const auto& operation : operations) {
        // Five placeholders, so that replacement shows as exactly two entries afterwards.
        calls.contacts.list.assign(5, {});
        // The first contact sets every member. The second sets only onLine, as the number 0.
        answerNext(R"({"code":200,"obj":[{"mUserId":"f1","userName":"F","nickName":"n","extra":"x","onLine":true,
            "tel":"1","photo":"p","email":"e","clientType":"pc-win"},{"onLine":0}]})");
        ASSERT_EQ(operation(), 0);
        ASSERT_EQ(calls.contacts.list.size(), 2u);
        const conference_contact& c = calls.contacts.list[0];
        EXPECT_EQ((Texts{c.mUserId, c.userName, c.nickName, c.extra, c.tel, c.photo, c.email, c.clientType}),
                  (Texts{"f1", "F", "n", "", "1", "p", "e", "pc-win"}));
        EXPECT_TRUE(c.onLine);
        // For onLine, the number 0 reads as false. This differs from the media flags, where 0
        // reads as true.
        EXPECT_FALSE(calls.contacts.list[1].onLine);

        // Code 401 empties the list, unlike the login record, which survives a failure.
        answerNext(R"({"code":401,"obj":[{"mUserId":"f1"}]})");
        EXPECT_EQ(operation(), -1);
        EXPECT_TRUE(calls.contacts.list.empty());
    }
    // Each operation reports under its own name, first with 200 and then with 401, in call order.
    EXPECT_EQ(calls.calls, (std::vector<std::string>{"onGetContacts:200", "onGetContacts:401",
                                                     "onGetSearchContacts:200", "onGetSearchContacts:401"}));
}

// QueryUsers hands back the meeting and owner passwords through its out-arguments and fills the
// user record.
TEST_F(HttpClientTest, QueryUsersFillsRecordAndOutArguments) {
    connect();
    std::string meet = "keep-m", owner = "keep-o";
    answerNext(R"({"code":403,"obj":{"meetPassword":"x"}})");
    // A failed QueryUsers returns -1.
    EXPECT_EQ(client.QueryUsers("u1", meet, owner), -1);
    EXPECT_EQ(meet, "keep-m");
    EXPECT_EQ(owner, "keep-o");
    // Unlike the other operations, a failed QueryUsers calls no callback at all.
    EXPECT_TRUE(calls.calls.empty());

    // Twenty text members, two of which also feed the out-arguments.
    answerNext(R"({"code":200,"obj":{"mUserId":"u1","userName":"D","loginName":"demo","loginPassword":"lp",
        "status":"s","accessToken":"t","createTime":"c","lastTime":"l","email":"e","phone":"p","tel":"t2",
        "level":"1","attribution":"a","type":"ty","ipSip":"i","protocol":"pr","creator":"cr","info":"in",
        "meetPassword":"111","ownerPassword":"222"}})");
    EXPECT_EQ(client.QueryUsers("u1", meet, owner), 0);
    // meetPassword and ownerPassword become the two out-arguments.
    EXPECT_EQ(meet, "111");
    EXPECT_EQ(owner, "222");
    const query_user_info& u = calls.user;
    EXPECT_EQ((Texts{u.mUserId, u.userName, u.loginName, u.loginPassword, u.status, u.accessToken, u.createTime,
                     u.lastTime, u.email, u.phone, u.tel, u.level, u.attribution, u.type, u.ipSip, u.protocol,
                     u.creator, u.info, u.meetPassword, u.ownerPassword}),
              (Texts{"u1", "D", "demo", "lp", "s", "t", "c", "l", "e", "p", "t2", "1", "a", "ty", "i", "pr", "cr",
                     "in", "111", "222"}));
    // Only a successful QueryUsers reports, with code 200.
    EXPECT_EQ(calls.calls, std::vector<std::string>{"onQueryUser:200"});
}

// GetConferenceResource returns the gateway and the record through out-arguments.
TEST_F(HttpClientTest, ResourceOutArguments) {
    connect();
    std::string gw = "g", record = "r";
    answerNext(R"({"code":500,"obj":{"gw":"x","record":"y"}})");
    // A failed answer returns -1 and leaves both out-arguments unchanged.
    EXPECT_EQ(client.GetConferenceResource("8001", "me", gw, record), -1);
    EXPECT_EQ(gw, "g");
    EXPECT_EQ(record, "r");

    // "record" arrives as the number 7.
    answerNext(R"({"code":200,"obj":{"gw":"gw@x","record":7}})");
    EXPECT_EQ(client.GetConferenceResource("8001", "me", gw, record), 0);
    EXPECT_EQ(gw, "gw@x");
    // The number 7 is turned into the text "7".
    EXPECT_EQ(record, "7");

    answerNext(R"({"code":200})");
    // A successful answer without the members clears both out-arguments to empty rather than
    // keeping the last values.
    EXPECT_EQ(client.GetConferenceResource("8001", "me", gw, record), 0);
    EXPECT_EQ(gw, "");
    EXPECT_EQ(record, "");
}

// CallPhone writes the answer's code to its out-argument on every path, and the target only on
// success. The code is preset to -7 and the target to "kept", so an untouched value shows.
TEST_F(HttpClientTest, CallPhoneReportsTheCodeOnEveryPath) {
    struct Case {
        const char* name;
        std::function<void(LocalServer&)> answer;
        int result;
        int code;
        std::string target;
    };
    // An object as the target fails the call with code 0, as any wrong-type member does. A closed
    // connection gives code 0 as well.
    const Case cases[] = {
        {"dialable", [](auto& s) { s.forceNext("*", 200, R"({"code":200,"obj":"sip:8001@gw"})"); }, 0, 200,
         "sip:8001@gw"},
        {"no credit", [](auto& s) { s.forceNext("*", 200, R"({"code":301})"); }, -1, 301, "kept"},
        {"object target", [](auto& s) { s.forceNext("*", 200, R"({"code":200,"obj":{"a":1}})"); }, -1, 0, "kept"},
        {"transfer failure", [](auto& s) { s.forceClose("*"); }, -1, 0, "kept"},
    };
    // connect fixes the server, and each case forces its own answer on it.
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = "kept";
        int code = -7;
        c.answer(server());
        // The number passed contains a plus sign and a blank.
        EXPECT_EQ(client.CallPhone("8001", "me", "+86 138", target, code), c.result);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(target, c.target);
    }
}

// A non-200 code reaches the callback as it came, and the operation returns -1.
TEST_F(HttpClientTest, CallbacksReceiveFailureCodes) {
    connect();
    // The six operations that report through a callback, each expected with code 409.
    const std::pair<std::function<int()>, std::string> cases[] = {
        {[&] { return client.CreateOrJoinConference("8001", "", "", "me"); }, "onCreateOrJoinConference:409"},
        {[&] { return client.GrantAdmin("8001", "j9", "u1"); }, "onGrantAdmin:409"},
        {[&] { return client.GetModerator("8001", "me", "x"); }, "onGetModerator:409"},
        {[&] { return client.BookConferences("u1", "{}"); }, "onBookConferences:409"},
        {[&] { return client.StartRecord("u1", "8001", "", "me", "", "recording"); }, "onStartRecord:409"},
        {[&] { return client.StopRecord("u1", "me", "8001", "rj"); }, "onStopRecord:409"},
    };
    for (const auto& [operation, expected] : cases) {
        SCOPED_TRACE(expected);
        calls.calls.clear();
        answerNext(R"({"code":409})");
        // Each operation returns -1 on code 409.
        EXPECT_EQ(operation(), -1);
        EXPECT_EQ(calls.calls, std::vector<std::string>{expected});
    }
    // onGrantAdmin receives the jid that was asked for, even on failure.
    EXPECT_EQ(calls.grantedJid, "j9");
}

// KeepAlive returns 0 on a failing code and on a closed connection, and it never reports.
TEST_F(HttpClientTest, KeepAliveAlwaysReturnsZero) {
    connect();
    // The server answers this keep-alive with code 500.
    answerNext(R"({"code":500})");
    EXPECT_EQ(client.KeepAlive("u1", "ep", "1"), 0);
    // The connection is closed before this keep-alive is answered.
    server().forceClose("*");
    EXPECT_EQ(client.KeepAlive("u1", "ep", "1"), 0);
    EXPECT_TRUE(calls.calls.empty());
}

// ---- Transport failures: code 0 within the limit -----------------------------------

// A loopback port that refuses connections: bound, never listening.
class RefusingPort {
public:
    // Binding to port 0 lets the kernel pick a free loopback port. Since listen is never called,
    // connections to it are refused. Holding the socket keeps the port reserved for the test.
    RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // Any failure of socket, bind or getsockname throws. The short-circuit skips bind on a bad
        // descriptor.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("cannot reserve a loopback port");
        }
        // getsockname filled in the port the kernel chose. It is in network byte order, hence
        // ntohs.
        port_ = ntohs(address.sin_port);
    }
    // Closing the descriptor frees the port.
    ~RefusingPort() { ::close(fd_); }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

private:
    int fd_;
    int port_ = 0;
};

// Registers itself with glog for its lifetime and collects the text of every message logged
// meanwhile.
class LogCapture : public google::LogSink {
public:
    LogCapture() { google::AddLogSink(this); }
    ~LogCapture() override { google::RemoveLogSink(this); }

    using google::LogSink::send;
    // Called on whatever thread logs, which may be a client thread, so appends are guarded by the
    // mutex.
    void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
              size_t length) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(message, length);
    }

    // Returns a copy under the lock, so the caller reads a stable list while logging goes on.
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    // Mutable so that the const lines() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Every kind of transport failure must give -1, a single "onLogin:0", and a return within 8 s.
// Only failed certificate checks and an unreadable CA file may log a line beginning with "HTTPS:
// ".
TEST_F(HttpClientTest, TransportFailuresGiveCodeZeroInTime) {
    RefusingPort refusing;
    std::unique_ptr<LocalServer> untrusted;
    std::unique_ptr<LocalServer> otherHost;
    // Saved so that each case can restore the variable after changing it.
    const std::string caBundle = std::getenv("VELTO_CA_BUNDLE");

    // The reason of a failed verification, said in the log; the others say none.
    const char* const untrustedSaid = "HTTPS: the server's certificate is not trusted";
    struct Case {
        const char* name;
        TransferLimits limits;
        std::function<std::string()> prepare;  // gives the server to log in to
        const char* said = nullptr;            // the start of an error line that says why
    };
    // The untrusted case never sets a CA. The other-host case trusts the CA, so only the name
    // check fails. The system-store case removes the variable, so the local CA is unknown. All
    // three expect the same log reason.
    const Case cases[] = {
        {"refused port", kTestLimits, [&] { return refusing.host(); }},
        {"untrusted certificate", kTestLimits,
         [&] {
             LocalServer::Options options;
             options.untrustedCertificate = true;
             // Kept in a unique_ptr outside the lambda, so the server stays alive for the Login
             // after prepare returns.
             untrusted = std::make_unique<LocalServer>(options);
             return untrusted->host();
         },
         untrustedSaid},
        {"trusted certificate issued to another host", kTestLimits,
         [&] {
             LocalServer::Options options;
             options.certificateHost = "other.host.invalid";
             otherHost = std::make_unique<LocalServer>(options);
             // Points the variable at this server's own CA, so trust succeeds and only the
             // certificate's host name fails.
             otherHost->setCaBundleEnv();
             return otherHost->host();
         },
         untrustedSaid},
        {"CA not trusted by the system store", kTestLimits,
         [&] {
             ::unsetenv("VELTO_CA_BUNDLE");
             // With the variable unset, the shared server's certificate is checked against the
             // system store alone.
             return server().host();
         },
         untrustedSaid},
        {"unreadable CA bundle", kTestLimits,
         [&] {
             ::setenv("VELTO_CA_BUNDLE", "/nonexistent/ca.pem", 1);
             // A path that cannot be read.
             return server().host();
         },
         "HTTPS: the CA file VELTO_CA_BUNDLE names cannot be read"},
        {"stall beyond the total limit", {5s, 1s, 30s},
         [&] {
             // A stall of 20000 ms, beyond the 1 s limit and the 8 s bound, so only the limit can
             // end the transfer.
             server().forceStall("*", 20000);
             return server().host();
         }},
        {"stall beyond the low-speed limit", {5s, 30s, 1s},
         [&] {
             server().forceStall("*", 20000);
             return server().host();
         }},
        {"connection closed", kTestLimits,
         [&] {
             server().forceClose("*");
             return server().host();
         }},
        {"answer beyond the size cap", {5s, 10s, 10s, 4096},
         [&] {
             // The 4096 x's plus the JSON framing exceed the 4096-byte cap given in the limits.
             server().forceNext("*", 200, R"({"code":200,"obj":")" + std::string(4096, 'x') + "\"}");
             return server().host();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls.calls.clear();
        // Each case sets its own limits. SetUp's limits return only with the next test.
        client.SetTransferLimits(c.limits);
        // The server is prepared before the clock starts, so the time it takes to start is not
        // counted.
        const std::string host = c.prepare();
        const auto start = std::chrono::steady_clock::now();
        // Created after prepare, so it holds only the Login's lines.
        LogCapture log;
        EXPECT_EQ(client.Login(host, "demo", "pw", "pc-win", "", false), -1);
        // Eight seconds sits below every limit that is not under test, so this fails when a limit
        // is not applied.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        EXPECT_EQ(calls.calls, std::vector<std::string>{"onLogin:0"});
        const std::vector<std::string> lines = log.lines();
        // rfind with a start position of 0 tests for a prefix: the first line that begins with
        // "HTTPS: ".
        const auto saysWhy = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.rfind("HTTPS: ", 0) == 0;
        });
        if (c.said)
            EXPECT_TRUE(saysWhy != lines.end() && saysWhy->rfind(c.said, 0) == 0)
                << (saysWhy == lines.end() ? "no line says why" : *saysWhy);
        else
            EXPECT_TRUE(saysWhy == lines.end()) << *saysWhy;
        ::setenv("VELTO_CA_BUNDLE", caBundle.c_str(), 1);
        // Ends any stall or forced close before the next case uses the server.
        server().reset();
    }
}

// A stalled server must not hold the program's thread for long: these bound
// every transfer of a client that was given no limits of its own.
TEST(HttpClientLimits, DefaultsBoundEveryTransfer) {
    // A client that was never given limits.
    const VeltoHttpSignal fresh;
    const TransferLimits limits = fresh.GetTransferLimits();
    EXPECT_EQ(limits.connect, 10s);
    EXPECT_EQ(limits.lowSpeed, 10s);
    EXPECT_EQ(limits.total, 20s);
}

// A cancel must end every transfer in flight within seconds, and the client must work again
// afterwards.
TEST_F(HttpClientTest, CancelEndsTransfersInFlightAtOnce) {
    const velto::test::Account demo = server().demoAccount();
    // A real login against the server's own handlers, so the later GetContacts after the cancel
    // can succeed.
    ASSERT_EQ(client.Login(server().host(), demo.userName, demo.password, "pc-win", "", false), 0);
    calls.calls.clear();
    // Limits far beyond the test: only the cancel can end the stalled requests.
    client.SetTransferLimits({5s, 120s, 120s});
    // A stall of a minute on the requests that follow.
    server().forceStall("*", 60000, 2);
    // Both requests in flight before the cancel: the login's does not count.
    server().clearRequests();
    // std::launch::async runs each call on its own thread.
    auto contacts = std::async(std::launch::async, [&] { return client.GetContacts("u1"); });
    auto keepAlive = std::async(std::launch::async, [&] { return client.KeepAlive("u1", "ep", "1"); });
    // Waiting until both requests have reached the server makes sure the cancel hits transfers in
    // flight rather than ones not yet started.
    ASSERT_TRUE(server().waitForRequests("*", 2));

    // "At once" next to what the requests would wait without the cancel: a
    // minute's stall, two minutes' limits. What the cancel itself takes is
    // the hand-over of two threads, far below this even on a loaded machine
    // under a sanitizer.
    constexpr auto kAtOnce = 5s;
    const auto start = std::chrono::steady_clock::now();
    // The cancel is timed from here.
    client.CancelTransfers();
    // Each future gets up to 5 s. The && skips the keep-alive's wait if contacts did not finish.
    const bool ended = contacts.wait_for(kAtOnce) == std::future_status::ready &&
                       keepAlive.wait_for(kAtOnce) == std::future_status::ready;
    const auto took = std::chrono::steady_clock::now() - start;
    server().reset();  // ends the stalls, so that a failure here still finishes
    ASSERT_TRUE(ended);
    // A second check that the cancel took less than kAtOnce overall.
    EXPECT_LT(took, kAtOnce);
    // The cancelled GetContacts returns -1. The keep-alive's result is not checked, since it is
    // always 0.
    EXPECT_EQ(contacts.get(), -1);
    // The keep-alive reports nothing, so the cancelled contacts call's code 0 is the only entry.
    EXPECT_EQ(calls.calls, std::vector<std::string>{"onGetContacts:0"});

    // A cancel reaches only what was in flight.
    ASSERT_EQ(client.Login(server().host(), demo.userName, demo.password, "pc-win", "", false), 0);
    // Sent after the cancel, this transfer must complete with 0.
    ASSERT_EQ(client.GetContacts(demo.userId), 0);
    EXPECT_EQ(calls.calls.back(), "onGetContacts:200");
}

// Before any login, the client has no server, so requests fail with -1, and operations that have a
// callback report code 0.
TEST_F(HttpClientTest, NoServerBeforeLoginGivesCodeZero) {
    std::string gw, record;
    // GetConferenceResource has no callback, so it adds nothing to the log.
    EXPECT_EQ(client.GetConferenceResource("8001", "me", gw, record), -1);
    EXPECT_EQ(client.GetContacts("u1"), -1);
    EXPECT_EQ(calls.calls, std::vector<std::string>{"onGetContacts:0"});
}

// ---- Logging ---------------------------------------------------------------------

TEST_F(HttpClientTest, SecretsNeverReachTheLog) {
    // Installed first, so every line from the calls below is caught.
    LogCapture log;
    std::string meet, owner;
    server().forceNext("/clientApi/loginClient", 200,
                       R"({"code":200,"obj":{"accessToken":"S3cret-token",)"
                       R"("turn":{"iceServers":[{"url":"turn:a","credential":"S3cret-turn"}]}}})");
    // The results are ignored. Only what the log shows matters. The marker text appears as the
    // password, in the answer's token, and in the TURN credential.
    client.Login(server().host(), "demo", "S3cret-login", "pc-win", "", false);
    // Room and owner passwords travel in the join's query.
    client.CreateOrJoinConference("8001", "S3cret-room", "S3cret-owner", "me");
    client.GetModerator("8001", "me", "S3cret-moderator");
    client.StartRecord("u1", "8001", "", "me", "S3cret-record", "recording");
    // The body is logged, since its title must appear, but its meetPassword must not.
    client.BookConferences("u1", R"({"title":"Weekly","meetPassword":"S3cret-book"})");
    // Only this answer is forced. The calls before it meet the server's own handlers, and their
    // results do not matter.
    answerNext(R"({"code":200,"obj":{"loginPassword":"S3cret-a","accessToken":"S3cret-b","meetPassword":"S3cret-c",
        "ownerPassword":"S3cret-d"}})");
    client.QueryUsers("u1", meet, owner);

    const std::vector<std::string> lines = log.lines();
    bool maskedUrl = false, bookedTitle = false;
    for (const std::string& line : lines) {
        // No line may contain the marker, whether it came from a query, a body or an answer.
        EXPECT_EQ(line.find("S3cret"), std::string::npos) << line;
        // The login URL must be logged with its password replaced by ***.
        maskedUrl |= line.find("password=***&clientType=pc-win") != std::string::npos;
        // A logged line holding "=params=" must show the booked title, so body logging is not
        // simply switched off.
        bookedTitle |= line.find("=params=") != std::string::npos && line.find("Weekly") != std::string::npos;
    }
    EXPECT_TRUE(maskedUrl);
    EXPECT_TRUE(bookedTitle);
}

// ---- The real server and threads ----------------------------------------------------

// Every operation against the server's own handlers, nothing forced: what the
// client sends is what the server understands, texts with blanks and "&" included.
TEST_F(HttpClientTest, WholeSessionAgainstTheServer) {
    // Accounts the server provides, each with a user id, user name, password, and room data where
    // needed.
    const velto::test::Account demo = server().demoAccount();
    const velto::test::Account bob = server().account("bob");
    const velto::test::Account wang = server().account("wang");
    std::string meet, owner;
    // -2 differs from both results the client can give, so a QueryUsers that never ran shows as
    // -2.
    int nestedResult = -2;
    // QueryUsers issued from inside onLogin, while Login is still running. It is expected to
    // return 0 with the demo account's passwords.
    calls.afterLogin = [&] { nestedResult = client.QueryUsers(calls.login.mUserId, meet, owner); };

    ASSERT_EQ(client.Login(server().host(), demo.userName, demo.password, "pc-win", "", false), 0);
    // Cleared, so later logins do not repeat the nested query.
    calls.afterLogin = nullptr;
    const conference_login_info me = calls.login;
    EXPECT_EQ(me.mUserId, demo.userId);
    EXPECT_EQ(me.messageServer, server().messageServer());
    EXPECT_EQ(me.messageServerPort, server().messageServerPort());
    EXPECT_EQ(nestedResult, 0);
    EXPECT_EQ(meet, demo.meetPassword);
    EXPECT_EQ(owner, demo.ownerPassword);
    // Built from the user id, the message server and the endpoint the login returned.
    const std::string jid = me.mUserId + "@" + me.messageServer + "/" + me.endpoint;
    // An empty room number, with the user's own passwords. The server answers with the demo
    // account's room.
    ASSERT_EQ(client.CreateOrJoinConference("", meet, owner, jid), 0);
    const conference_join_info room = calls.join;
    EXPECT_EQ(room.r, demo.room);

    // A second client with its own recorder, so the guest's callbacks stay apart from the host's.
    VeltoHttpSignal guest;
    Recorder guestCalls;
    guest.SetTransferLimits(kTestLimits);
    guest.SetCallback(&guestCalls);
    // An anonymous login whose name contains blanks and "&".
    ASSERT_EQ(guest.Login(server().host(), "John Smith & Co", "", "pc-win", "", true), 0);
    ASSERT_FALSE(guestCalls.login.mUserId.empty());
    const std::string guestJid =
        guestCalls.login.mUserId + "@" + guestCalls.login.messageServer + "/" + guestCalls.login.endpoint;
    // The guest joins the same room with the meeting password read earlier.
    ASSERT_EQ(guest.CreateOrJoinConference(room.r, meet, "", guestJid), 0);

    // The id is upper-cased through unsigned char, since std::toupper takes no negative values.
    // Booking and ModifyUsers succeed with this form.
    std::string upperId = me.mUserId;
    for (char& c : upperId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Serializes with the default jsoncpp builder settings, as the request bodies below expect.
    const auto jsonText = [](const Json::Value& value) { return Json::writeString(Json::StreamWriterBuilder(), value); };
    Json::Value reservation;
    reservation["title"] = "Plan & review #2";
    // Starts 24 hours from now, in milliseconds since the epoch.
    reservation["startTime"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::system_clock::now().time_since_epoch() + 24h)
                                               .count());
    reservation["lengthTime"] = 1800u;
    reservation["number"] = 1;
    reservation["meetPassword"] = "m p";
    reservation["ownerPassword"] = "o&p";
    // Chained assignment sets three fields to unsigned 0.
    reservation["cycle"] = reservation["cycleDmy"] = reservation["cycleStart"] = 0u;
    reservation["cycleEndDay"] = Json::Int64(0);
    reservation["domain"] = server().host();
    reservation["autoRecord"] = "CRAC";
    reservation["mConferenceId"] = "";
    reservation["mConferenceUsers"][0]["mUserId"] = upperId;
    Json::Value passwords;
    passwords["mUserId"] = upperId;
    passwords["meetPassword"] = "a&b #1";
    passwords["ownerPassword"] = "o/p?";

    std::string gw, record, target;
    int code = 0;
    // Order matters. Booking comes before GetMyConferences, so the meeting appears. Adding and
    // deleting friends comes before GetContacts. Starting a recording comes before stopping it,
    // and the stop uses the record that GetConferenceResource filled. The guest's hand is raised
    // before the host agrees. The guest takes the chair with the owner password before granting
    // admin to the host.
    const std::pair<const char*, std::function<int()>> steps[] = {
        {"BookConferences", [&] { return client.BookConferences(upperId, jsonText(reservation)); }},
        {"GetMyConferences", [&] { return client.GetMyConferences(0, me.mUserId, "", 1, "CTA0", "MSA0", "&"); }},
        {"AddFriends", [&] { return client.AddFriends(me.mUserId, bob.userId, R"({"nickname":"Bob & Co"})"); }},
        {"DeleteFriends", [&] { return client.DeleteFriends(me.mUserId, wang.userId); }},
        {"GetContacts", [&] { return client.GetContacts(me.mUserId); }},
        {"LockConference on", [&] { return client.LockConference(me.mUserId, room.r, true); }},
        {"LockConference off", [&] { return client.LockConference(me.mUserId, room.r, false); }},
        {"SetStage", [&] { return client.SetStage(room.r, jid, guestJid, true); }},
        {"SplitScreen", [&] { return client.SplitScreen(room.r, jid, "5"); }},
        {"SelectParticipants", [&] { return client.SelectParticipants(room.r, jid, guestJid + "," + jid); }},
        {"GetConferenceResource", [&] { return client.GetConferenceResource(room.r, jid, gw, record); }},
        {"StartRecord", [&] { return client.StartRecord(me.mUserId, room.r, room.record, jid, meet, "recording"); }},
        {"MyRecords", [&] { return client.MyRecords(me.mUserId); }},
        {"StopRecord", [&] { return client.StopRecord(me.mUserId, jid, room.r, record); }},
        {"HandsUp apply", [&] { return guest.HandsUp("apply", room.r, guestJid, "John Smith & Co"); }},
        {"HandsUp agree", [&] { return client.HandsUp("agree", room.r, guestJid, ""); }},
        {"ExtendConferenceTime", [&] { return client.ExtendConferenceTime(room.r, me.mUserId, 30); }},
        {"CallPhone", [&] { return client.CallPhone(room.r, jid, "+8613800000000", target, code); }},
        {"GetModerator", [&] { return guest.GetModerator(room.r, guestJid, owner); }},
        {"GrantAdmin", [&] { return guest.GrantAdmin(room.r, jid, guestCalls.login.mUserId); }},
        {"KeepAlive", [&] { return client.KeepAlive(me.mUserId, me.endpoint, me.currentTimeMillis); }},
        // Last: the room's passwords change with it.
        {"ModifyUsers", [&] { return client.ModifyUsers(jsonText(passwords)); }},
    };
    // Every step must return 0 against the real handlers.
    for (const auto& [name, step] : steps) EXPECT_EQ(step(), 0) << name;

    // The guest's four operations each report once with code 200, in order.
    EXPECT_EQ(guestCalls.calls, (Texts{"onLogin:200", "onCreateOrJoinConference:200", "onGetModerator:200",
                                       "onGrantAdmin:200"}));
    // Both were filled by GetConferenceResource.
    EXPECT_FALSE(gw.empty() || record.empty());
    EXPECT_EQ(code, 200);
    // The target must contain the number as dialled, plus sign included.
    EXPECT_NE(target.find("+8613800000000"), std::string::npos);
    // The keep-alive named the login the server handed out.
    const std::vector<RecordedRequest> keepAlives = server().requests("/clientApi/keepAlive/*");
    ASSERT_EQ(keepAlives.size(), 1u);
    // Also checks that the timestamp from the login travelled as the last path segment, unchanged.
    EXPECT_EQ(keepAlives[0].path, "/clientApi/keepAlive/" + me.mUserId + "/" + me.endpoint + "/" + me.currentTimeMillis);

    // What the server kept of the changes.
    Texts contacts;
    // The nicknames from the GetContacts step: the existing contact plus the one added in the
    // AddFriends step.
    for (const conference_contact& contact : calls.contacts.list) contacts.push_back(contact.nickName);
    EXPECT_EQ(contacts, (Texts{"Alice", "Bob & Co"}));
    // A search text with a blank.
    ASSERT_EQ(client.SelectFriends(me.mUserId, "Bob M"), 0);
    ASSERT_EQ(calls.contacts.list.size(), 1u);
    EXPECT_EQ(calls.contacts.list[0].userName, "Bob Martin");
    ASSERT_EQ(client.QueryUsers(me.mUserId, meet, owner), 0);
    // The passwords set by ModifyUsers, read back with their "&", "#", "/" and "?".
    EXPECT_EQ((Texts{meet, owner}), (Texts{"a&b #1", "o/p?"}));
    // Filled by the GetMyConferences step, whose search was "&".
    ASSERT_EQ(calls.meetings.list.size(), 1u);
    const std::string booked = calls.meetings.list[0].mConferenceId;
    conferences_info detail;
    ASSERT_EQ(client.GetConferenceDetail(me.mUserId, booked, detail), 0);
    // The title and passwords come back exactly as booked.
    EXPECT_EQ((Texts{detail.title, detail.meetPassword, detail.ownerPassword}),
              (Texts{"Plan & review #2", "m p", "o&p"}));
    EXPECT_EQ(client.DeleteConference(me.mUserId, booked), 0);
    // The deleted meeting's detail now fails.
    EXPECT_EQ(client.GetConferenceDetail(me.mUserId, booked, detail), -1);

    // From now on the server refuses phone calls.
    server().setNoCredit(true);
    target = "kept";
    // Refused for lack of credit: -1, code 301, and the target unchanged.
    EXPECT_EQ(client.CallPhone(room.r, jid, "13800000000", target, code), -1);
    EXPECT_EQ(code, 301);
    EXPECT_EQ(target, "kept");

    // A wrong password must give -1.
    EXPECT_EQ(client.Login(server().host(), demo.userName, demo.password + "-wrong", "pc-win", "", false), -1);
    // The last callback carries the code the server sent, 601.
    EXPECT_EQ(calls.calls.back(), "onLogin:601");
}

// The token of a login goes with every later request to that server, in one
// header of its own; the login itself and a new server see none.
TEST_F(HttpClientTest, TheLoginsTokenGoesWithEveryLaterRequest) {
    struct Case {
        const char* name;
        const char* token;  // in the login answer; nullptr: no member
        const char* sent;   // in the later requests' header; "" none
    };
    // A token containing CR LF is dropped entirely rather than sent in part. The number 17 is sent
    // as the text "17".
    const Case cases[] = {
        {"a token", R"("t0k-3n")", "t0k-3n"},
        {"no token", nullptr, ""},
        {"a token that would break the header", R"("ab\r\nX-Forged: 1")", ""},
        {"a token of another type", "17", "17"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server().clearRequests();
        // Adds the accessToken member, with a trailing comma, or nothing, ahead of mUserId.
        const std::string token = c.token ? std::string(R"("accessToken":)") + c.token + "," : std::string();
        server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{)" + token + R"("mUserId":"u1"}})");
        ASSERT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
        // Only the next request is forced. The other two meet the server's own handlers, and only
        // their headers are checked.
        answerNext(R"({"code":200})");
        client.ModifyUsers(R"({"mUserId":"u1"})");
        client.GetContacts("u1");
        client.KeepAlive("u1", "ep", "1");

        const std::vector<RecordedRequest> sent = server().requests();
        // One login and three later requests.
        ASSERT_EQ(sent.size(), 4u);
        // The login itself never carries a token.
        EXPECT_FALSE(sent[0].hasHeader("accessToken"));
        for (std::size_t i = 1; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].header("accessToken"), c.sent) << sent[i].path;
            // The header is present exactly when a token is expected.
            EXPECT_EQ(sent[i].hasHeader("accessToken"), *c.sent != '\0') << sent[i].path;
            // A token containing CR LF must not leave a header line of its own.
            EXPECT_FALSE(sent[i].hasHeader("X-Forged"));
        }
        // sent[1] is the PUT, which carries the token and its Content-Type side by side.
        EXPECT_EQ(sent[1].header("Content-Type"), "application/json;charset=UTF-8") << "beside the body's type";
    }

    // Another login goes to its own server without a token. Failed, it
    // leaves the login that stands as it was, server and token; done, it
    // takes its place.
    server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{"accessToken":"t1"}})");
    // A standing login with token t1 on host().
    ASSERT_EQ(client.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
    // First a refused login on localhost(), then an accepted one with token t2.
    for (const char* answer : {R"({"code":601})", R"({"code":200,"obj":{"accessToken":"t2"}})"}) {
        SCOPED_TRACE(answer);
        // Only the second answer contains "t2", so that answer marks the accepted login.
        const bool done = std::string(answer).find("t2") != std::string::npos;
        server().clearRequests();
        server().forceNext("/clientApi/loginClient", 200, answer);
        // The server names host() and localhost() both reach the same recorder. The Host header
        // tells them apart.
        EXPECT_EQ(client.Login(server().localhost(), "demo", "pw", "pc-win", "", false), done ? 0 : -1);
        client.GetContacts("u1");
        const std::vector<RecordedRequest> sent = server().requests();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_FALSE(sent[0].hasHeader("accessToken"));
        // The login goes to the new name, without any token.
        EXPECT_EQ(sent[0].header("Host"), server().localhost());
        EXPECT_EQ(sent[1].header("accessToken"), done ? "t2" : "t1");
        // After the refused login, requests still go to host() with t1. After the accepted one,
        // they go to localhost() with t2.
        EXPECT_EQ(sent[1].header("Host"), done ? server().localhost() : server().host());
    }
}

// A request takes its server and that server's token together: a login that
// succeeds between the request's making and its sending (another thread's,
// here stepped in on the same one) sends its token only to its own server.
TEST_F(HttpClientTest, ARequestCarriesTheTokenOfTheServerItGoesTo) {
    // beforeRequest runs once the request is made and before it is sent. std::exchange clears step
    // before calling it, so the Login inside the step does not run it a second time.
    struct SteppingIn : VeltoHttpSignal {
        std::function<void()> step;  // once, as the keep-alive is about to go
        void beforeRequest(const std::string& loggedUrl) override {
            // The logged URL is matched against the keep-alive path, so only that request triggers
            // the step.
            if (step && loggedUrl.find("/clientApi/keepAlive/") != std::string::npos)
                std::exchange(step, nullptr)();
        }
    } stepping;
    stepping.SetTransferLimits(kTestLimits);
    server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{"accessToken":"old-t"}})");
    // The old token on host().
    ASSERT_EQ(stepping.Login(server().host(), "demo", "pw", "pc-win", "", false), 0);
    stepping.step = [&] {
        server().forceNext("/clientApi/loginClient", 200, R"({"code":200,"obj":{"accessToken":"new-t"}})");
        // A failed ASSERT here returns only from the lambda.
        ASSERT_EQ(stepping.Login(server().localhost(), "demo", "pw", "pc-win", "", false), 0);
    };
    server().clearRequests();
    // The keep-alive's server and token are fixed when it is made, before the step logs in
    // elsewhere.
    stepping.KeepAlive("u1", "ep", "1");
    stepping.GetContacts("u1");

    const std::vector<RecordedRequest> sent = server().requests();
    // In order: the step's login, then the keep-alive, then GetContacts.
    ASSERT_EQ(sent.size(), 3u);
    const auto hostAndToken = [](const RecordedRequest& request) {
        // Offset 11 is the length of "/clientApi/", so the cut ends at the next slash:
        // "/clientApi/keepAlive/u1/ep/1" becomes "/clientApi/keepAlive". For the login, there is
        // no further slash, so the whole path stays.
        return Texts{request.path.substr(0, request.path.find('/', 11)), request.header("Host"),
                     request.header("accessToken")};
    };
    EXPECT_EQ(hostAndToken(sent[0]), (Texts{"/clientApi/loginClient", server().localhost(), ""}));
    // The keep-alive still goes to host() with the old token, although the new login finished
    // before it was sent.
    EXPECT_EQ(hostAndToken(sent[1]), (Texts{"/clientApi/keepAlive", server().host(), "old-t"}));
    // The next request takes the new server together with the new token.
    EXPECT_EQ(hostAndToken(sent[2]), (Texts{"/clientApi/friends", server().localhost(), "new-t"}));
}

// Every request names the user it acts for; the server takes it only from
// that user's own login. One table of requests for the demo user, each sent
// first by Alice's client (refused) and then by the demo user's (done).
TEST_F(HttpClientTest, RequestsForAnotherUserAreRefusedTheUsersOwnAreDone) {
    // A second client logs in as another account and sends every request on behalf of the demo
    // user. The server must refuse each one of them and accept the same request from the demo
    // user's own client.
    const velto::test::Account demo = server().demoAccount();
    const velto::test::Account alice = server().account("alice");
    const velto::test::Account bob = server().account("bob");
    const velto::test::Account wang = server().account("wang");
    VeltoHttpSignal stranger;
    Recorder strangerCalls;
    stranger.SetTransferLimits(kTestLimits);
    stranger.SetCallback(&strangerCalls);
    ASSERT_EQ(stranger.Login(server().host(), alice.userName, alice.password, "pc-win", "", false), 0);
    ASSERT_EQ(client.Login(server().host(), demo.userName, demo.password, "pc-win", "", false), 0);
    const conference_login_info me = calls.login;
    const std::string jid = me.mUserId + "@" + me.messageServer + "/" + me.endpoint;
    // An empty room number with the owner password. The demo user becomes the room's moderator.
    ASSERT_EQ(client.CreateOrJoinConference("", "", demo.ownerPassword, jid), 0);
    const conference_join_info room = calls.join;
    // The demo account must already hold at least two meetings: one is read in detail, and the
    // other is deleted.
    ASSERT_EQ(client.GetMyConferences(0, demo.userId, "", 1, "CTA0", "", ""), 0);
    ASSERT_GE(calls.meetings.list.size(), 2u);
    const std::string detailed = calls.meetings.list[0].mConferenceId;
    const std::string deleted = calls.meetings.list[1].mConferenceId;
    // Upper-cased the same way as in the whole-session test and used for booking.
    std::string upperId = demo.userId;
    for (char& c : upperId) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    Json::Value booking;
    booking["title"] = "Planning";
    booking["startTime"] = Json::Int64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch() + 24h)
                                           .count());
    booking["lengthTime"] = 1800u;
    booking["mConferenceUsers"][0]["mUserId"] = upperId;
    const std::string book = Json::writeString(Json::StreamWriterBuilder(), booking);
    // New passwords, "1" and "2", that only the demo user's own change may set.
    const std::string passwords = R"({"mUserId":")" + demo.userId + R"(","meetPassword":"1","ownerPassword":"2"})";

    std::string s1, s2, target;
    int code = 0;
    conferences_info info;
    // The order matters. The chair is claimed before the moderator actions. The meeting is deleted
    // once, by the owner. The chair is handed on near the end, and the passwords are changed last.
    const std::pair<const char*, std::function<int(VeltoHttpSignal&)>> requests[] = {
        {"read the account with its passwords", [&](auto& c) { return c.QueryUsers(demo.userId, s1, s2); }},
        {"read the meetings", [&](auto& c) { return c.GetMyConferences(0, demo.userId, "", 1, "", "", ""); }},
        {"read a meeting with its passwords",
         [&](auto& c) { return c.GetConferenceDetail(demo.userId, detailed, info); }},
        {"book a meeting", [&](auto& c) { return c.BookConferences(upperId, book); }},
        {"delete a meeting", [&](auto& c) { return c.DeleteConference(demo.userId, deleted); }},
        {"read the contacts", [&](auto& c) { return c.GetContacts(demo.userId); }},
        {"search as the user", [&](auto& c) { return c.SelectFriends(demo.userId, ""); }},
        {"add a contact", [&](auto& c) { return c.AddFriends(demo.userId, bob.userId, R"({"nickname":"B"})"); }},
        {"remove a contact", [&](auto& c) { return c.DeleteFriends(demo.userId, wang.userId); }},
        {"join as the user", [&](auto& c) { return c.CreateOrJoinConference(room.r, "", "", jid); }},
        {"claim the chair as the user",
         [&](auto& c) { return c.GetModerator(room.r, jid, demo.ownerPassword); }},
        {"lock the meeting as its moderator", [&](auto& c) { return c.LockConference(demo.userId, room.r, true); }},
        {"record as its moderator",
         [&](auto& c) { return c.StartRecord(demo.userId, room.r, room.record, jid, demo.meetPassword, "recording"); }},
        {"read the recordings", [&](auto& c) { return c.MyRecords(demo.userId); }},
        {"stop the recording as its moderator",
         [&](auto& c) { return c.StopRecord(demo.userId, jid, room.r, room.record); }},
        {"choose the stage as its moderator", [&](auto& c) { return c.SetStage(room.r, jid, jid, false); }},
        {"choose the layout as its moderator", [&](auto& c) { return c.SplitScreen(room.r, jid, "5"); }},
        {"choose who is shown as its moderator", [&](auto& c) { return c.SelectParticipants(room.r, jid, jid); }},
        {"read the room's resources as the user",
         [&](auto& c) { return c.GetConferenceResource(room.r, jid, s1, s2); }},
        {"extend the meeting as its moderator", [&](auto& c) { return c.ExtendConferenceTime(room.r, demo.userId, 5); }},
        {"call a phone as the user",
         [&](auto& c) { return c.CallPhone(room.r, jid, "13800000000", target, code); }},
        {"raise the user's hand", [&](auto& c) { return c.HandsUp("apply", room.r, jid, "Hand"); }},
        {"agree to a hand as if moderator", [&](auto& c) { return c.HandsUp("agree", room.r, jid, ""); }},
        {"hand the chair on as its moderator", [&](auto& c) { return c.GrantAdmin(room.r, jid, demo.userId); }},
        {"change the personal passwords", [&](auto& c) { return c.ModifyUsers(passwords); }},
    };
    for (const auto& [name, request] : requests) {
        SCOPED_TRACE(name);
        // Refused for the stranger, first.
        EXPECT_EQ(request(stranger), -1);
        // Then done for the user, with the same arguments.
        EXPECT_EQ(request(client), 0);
    }
    ASSERT_EQ(client.QueryUsers(demo.userId, s1, s2), 0);
    // The stranger's attempt changed nothing. Only the user's own change set "1" and "2".
    EXPECT_EQ((Texts{s1, s2}), (Texts{"1", "2"})) << "changed once, by the user";
}

// A keep-alive thread runs beside logins that switch between two names of the same server.
TEST_F(HttpClientTest, KeepAliveRunsBesideLogins) {
    // connect gives the keep-alives a server before the thread starts.
    connect();
    constexpr int kRounds = 20;
    // Each round sends a different timestamp, from 0 to 19.
    std::thread keepAlive([&] {
        for (int i = 0; i < kRounds; ++i) client.KeepAlive("u1", "ep", std::to_string(i));
    });
    // The logins report nothing, so the Recorder is never written from two threads.
    client.SetCallback(nullptr);
    for (int i = 0; i < kRounds; ++i) {
        // Odd rounds log in to host() and even rounds to localhost(). The results are ignored.
        client.Login(i % 2 ? server().host() : server().localhost(), "demo", "pw", "pc-win", "", false);
    }
    // The keep-alive thread must finish before the server's count is read.
    keepAlive.join();
    // Every keep-alive arrives, even while logins change the client's server between them.
    EXPECT_EQ(server().keepAliveCount(), kRounds);
}

}  // namespace
