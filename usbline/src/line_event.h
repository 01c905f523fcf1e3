#pragma once
// The event that FTDI's Linux library sets when bytes arrive or a modem line changes
// (FT_SetEventNotification): its condition variable and mutex, and a thread of its own that
// counts the library's signals.
//
// The library signals from its own thread while it may hold a lock that every one of its entry
// points takes, and it takes the event's mutex to signal. So no thread that calls into the
// library may ever hold that mutex: the receive thread does not wait on the event itself. The
// watcher thread does, and does nothing else: it holds the mutex from the moment it wakes until
// it waits again, so a signal can only come while it waits and none is lost; it counts each one
// and passes it on to the receive thread, which sleeps on a lock of its own.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "d2xx/d2xx_types.h"

namespace usbline {

class LineEvent {
public:
    // Starts the watcher; it waits on the event before this returns.
    LineEvent();
    // The library must no longer signal the event (no device of it open).
    ~LineEvent();
    LineEvent(const LineEvent&) = delete;
    LineEvent& operator=(const LineEvent&) = delete;

    // What FT_SetEventNotification is given; it stays at this address.
    d2xx::EVENT_HANDLE* Handle() { return &event_; }

    // The signals seen so far. Taken before a look at the receive queue, it makes the next
    // wait return at once for any signal that comes after that look.
    std::uint64_t Signals();
    // Returns once the library has signalled after `seen` was taken, when Wake was called since
    // the last wait, or after `ms` milliseconds, whichever comes first.
    void WaitForSignalAfter(std::uint64_t seen, std::uint32_t ms);
    // Ends the current or the next wait at once.
    void Wake();

private:
    class Watcher;
    void Watch();  // the watcher thread's loop

    d2xx::EVENT_HANDLE event_{};
    bool stopping_ = false;  // under event_.eMutex

    std::mutex mutex_;  // never held while calling into the library or taking event_.eMutex
    std::condition_variable changed_;
    std::uint64_t signals_ = 0;
    bool woken_ = false;
    bool watching_ = false;

    std::unique_ptr<Watcher> watcher_;
};

}  // namespace usbline
