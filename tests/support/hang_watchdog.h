#pragma once
// Ends the test program with a failure when a scope has not ended after a bound of seconds: a
// deadlock in the code under test then fails the run with a message that names what hung,
// instead of blocking it until the harness gives up.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class HangWatchdog {
public:
    HangWatchdog(std::string what, std::chrono::seconds bound)
        : thread_([this, what = std::move(what), bound] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (ended_.wait_for(lock, bound, [this] { return done_; })) return;
              std::fprintf(stderr, "HANG: %s has not ended after %lld s\n", what.c_str(),
                           static_cast<long long>(bound.count()));
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~HangWatchdog() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        ended_.notify_all();
        thread_.join();
    }
    HangWatchdog(const HangWatchdog&) = delete;
    HangWatchdog& operator=(const HangWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    std::thread thread_;  // last: it uses the members above
};
