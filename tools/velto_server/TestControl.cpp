/*
 * Keeps, under one mutex, what the test-control routes order and what they observe. Forced answers
 * queue per route and are used up by take(). Each request is numbered by record(), so that
 * answered() can later attach the service's code to it, and a keepalive count is kept. stall()
 * sleeps on the condition variable until its time runs out or until reset() or shutdown() wakes
 * it. Because reset() bumps a generation, it ends only the stalls begun before it, while
 * shutdown() also ends every later stall at once.
 */
#include "TestControl.h"

#include <chrono>

namespace velto::server {

void TestControl::force(ForcedAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    forced_.push_back(std::move(answer));
}

std::optional<ForcedAnswer> TestControl::take(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Forced answers are tried in the order they were forced: the first whose route matches is
    // used, even when a later one also matches.
    for (auto it = forced_.begin(); it != forced_.end(); ++it) {
        if (!routeMatches(it->route, path))
            continue;
        // Copied before the count drops. With remaining 2, the first take() returns it and leaves
        // 1, and the second returns it and erases it. An answer forced with 0 or less is still
        // used once.
        ForcedAnswer answer = *it;
        if (--it->remaining <= 0)
            forced_.erase(it);
        return answer;
    }
    return std::nullopt;
}

std::uint64_t TestControl::record(RecordedRequest request)
{
    static const std::string keepAlivePrefix = "/clientApi/keepAlive/";
    std::lock_guard<std::mutex> lock(mutex_);
    // compare() with a length past the path's end just compares what is there, so a path shorter
    // than the prefix is not counted.
    if (request.call.path.compare(0, keepAlivePrefix.size(), keepAlivePrefix) == 0)
        ++keepAlives_;
    // Serials start at 1, so the default 0 never names a recorded request.
    request.serial = ++serial_;
    requests_.push_back(std::move(request));
    return serial_;
}

void TestControl::answered(std::uint64_t serial, int code)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Requests are answered soon after they came: look from the newest.
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
        // A serial that is not found, because clearRequests() or reset() dropped it, changes
        // nothing.
        if (it->serial == serial) {
            it->answerCode = code;
            return;
        }
    }
}

Json::Value TestControl::requests(const std::string& route) const
{
    // Query and headers go out as arrays of [key, value] arrays, in the order the pairs are held.
    const auto pairs = [](const Pairs& items) {
        Json::Value out(Json::arrayValue);
        for (const auto& [key, value] : items) {
            Json::Value pair(Json::arrayValue);
            pair.append(key);
            pair.append(value);
            out.append(pair);
        }
        return out;
    };
    std::lock_guard<std::mutex> lock(mutex_);
    Json::Value out(Json::arrayValue);
    for (const RecordedRequest& request : requests_) {
        if (!route.empty() && !routeMatches(route, request.call.path))
            continue;
        Json::Value entry;
        entry["method"] = request.call.method;
        entry["target"] = request.call.target;
        entry["path"] = request.call.path;
        entry["query"] = pairs(request.call.query);
        entry["headers"] = pairs(request.headers);
        entry["body"] = request.call.body;
        entry["connection"] = request.connection;
        // Null when the service has given no code, as for a forced answer.
        entry["answerCode"] = request.answerCode ? Json::Value(*request.answerCode) : Json::Value();
        out.append(entry);
    }
    return out;
}

void TestControl::clearRequests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.clear();
}

int TestControl::keepAlives() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return keepAlives_;
}

void TestControl::stall(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Read under the lock, so a reset() that comes after this line is always seen by the
    // predicate; the predicate also covers spurious wakeups.
    const std::uint64_t generation = generation_;
    wake_.wait_for(lock, std::chrono::milliseconds(ms),
                   [&] { return shutdown_ || generation_ != generation; });
}

void TestControl::reset()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        forced_.clear();
        requests_.clear();
        keepAlives_ = 0;
        ++generation_;
    }
    // Notified after the lock is released, so the woken stalls do not block on it at once.
    wake_.notify_all();
}

void TestControl::shutdown()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
    }
    wake_.notify_all();
}

}  // namespace velto::server
