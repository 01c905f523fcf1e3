#include "line_event.h"

#include <chrono>
#include <system_error>

#include "platform/thread.h"

namespace usbline {

class LineEvent::Watcher : public platform::Thread {
public:
    explicit Watcher(LineEvent& owner) : owner_(owner) {}
    ~Watcher() override { WaitFor(); }

protected:
    void Execute() override { owner_.Watch(); }

private:
    LineEvent& owner_;
};

LineEvent::LineEvent() {
    int error = pthread_cond_init(&event_.eCondVar, nullptr);
    if (error != 0) throw std::system_error(error, std::generic_category(), "pthread_cond_init");
    error = pthread_mutex_init(&event_.eMutex, nullptr);
    if (error != 0) {
        pthread_cond_destroy(&event_.eCondVar);
        throw std::system_error(error, std::generic_category(), "pthread_mutex_init");
    }
    event_.iVar = 0;
    try {
        watcher_ = std::make_unique<Watcher>(*this);
        watcher_->Start("usb-event");
    } catch (...) {
        watcher_.reset();
        pthread_mutex_destroy(&event_.eMutex);
        pthread_cond_destroy(&event_.eCondVar);
        throw;
    }
    // Registered only once the watcher holds the mutex: no signal can come before it waits.
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return watching_; });
}

LineEvent::~LineEvent() {
    pthread_mutex_lock(&event_.eMutex);
    stopping_ = true;
    pthread_cond_broadcast(&event_.eCondVar);
    pthread_mutex_unlock(&event_.eMutex);
    watcher_.reset();  // waits for the watcher's end
    pthread_mutex_destroy(&event_.eMutex);
    pthread_cond_destroy(&event_.eCondVar);
}

void LineEvent::Watch() {
    pthread_mutex_lock(&event_.eMutex);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        watching_ = true;
    }
    changed_.notify_all();
    while (!stopping_) {
        // The only place where the mutex is let go. A wake-up that was no signal only costs
        // the receive thread an extra look at the queue.
        pthread_cond_wait(&event_.eCondVar, &event_.eMutex);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++signals_;
        }
        changed_.notify_all();
    }
    pthread_mutex_unlock(&event_.eMutex);
}

std::uint64_t LineEvent::Signals() {
    std::lock_guard<std::mutex> lock(mutex_);
    return signals_;
}

void LineEvent::WaitForSignalAfter(std::uint64_t seen, std::uint32_t ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return woken_ || signals_ != seen; });
    woken_ = false;
}

void LineEvent::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        woken_ = true;
    }
    changed_.notify_all();
}

}  // namespace usbline
