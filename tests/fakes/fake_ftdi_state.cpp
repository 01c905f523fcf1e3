/*
 * Holds the fake D2XX library's shared state in one process-wide object, with the helpers the
 * entry points call while holding its mutex: handle and device lookups, event signalling, waits
 * for in-flight work, and the call record. TakeSignal takes a setting of a device's notification
 * event under the lock and counts it as in flight. SetEvent or SetEventAfterLook then makes that
 * setting, either on a detached driver thread that locks the event's mutex while it holds the
 * state lock, or on the calling thread with the state lock released. Made lowers the in-flight
 * count only when the generation still matches and wakes every waiter on changed. Record and
 * InjectedFailure act on switches that tests set through the control API.
 */
#include "fake_ftdi_state.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace fake_ftdi {

State& Global() {
    // Never destroyed: the driver thread waits on it until the process ends.
    static State* const state = new State;
    return *state;
}

int DefaultSignalMode() {
    const char* mode = std::getenv("FAKE_FTDI_SIGNAL");
    // An unset variable, or any value other than exactly "unlocked", selects the under-lock mode.
    return mode != nullptr && std::strcmp(mode, "unlocked") == 0 ? FAKE_FTDI_SIGNAL_UNLOCKED
                                                                  : FAKE_FTDI_SIGNAL_UNDER_LOCK;
}

d2xx::FTDCB DefaultDcb() {
    d2xx::FTDCB dcb{};
    dcb.DCBlength = sizeof(d2xx::FTDCB);
    dcb.BaudRate = 9600;
    dcb.fBinary = 1;
    dcb.fDtrControl = d2xx::DTR_CONTROL_ENABLE;
    dcb.fRtsControl = d2xx::RTS_CONTROL_ENABLE;
    dcb.fTXContinueOnXoff = 1;
    dcb.XonLim = 2048;
    dcb.XoffLim = 512;
    dcb.ByteSize = 8;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

Handle* FindHandle(State& state, d2xx::FT_HANDLE handle) {
    // Handles are keyed by the pointer value taken as an integer, so lookup compares addresses
    // only.
    auto it = state.handles.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == state.handles.end() ? nullptr : &it->second;
}

Device* FindDevice(State& state, int id) {
    // Negative ids and ids past the end both give null; the returned pointer is invalidated if the
    // devices vector reallocates.
    if (id < 0 || static_cast<std::size_t>(id) >= state.devices.size()) return nullptr;
    return &state.devices[static_cast<std::size_t>(id)];
}

EventSignal TakeSignal(State& state, Device& device, d2xx::DWORD condition) {
    EventSignal signal;
    // With no registered event, or with the condition outside the mask, the signal has a null
    // event, which SetEvent and SetEventAfterLook ignore.
    if (!device.notifyEvent || (device.notifyMask & condition) == 0) return signal;
    signal.event = device.notifyEvent;
    // The id comes from the element's position, so device must be an element of state.devices; the
    // generation lets Made ignore a signal that outlives a Reset.
    signal.device = static_cast<int>(&device - state.devices.data());
    signal.generation = state.generation;
    ++device.signalsInFlight;
    ++device.eventSignals;
    return signal;
}

namespace {

// The caller must already hold eMutex; signalling and then unlocking is the library's way of
// setting the event.
void Set(d2xx::EVENT_HANDLE* event) {
    pthread_cond_signal(&event->eCondVar);
    pthread_mutex_unlock(&event->eMutex);
}

void Made(State& state, const EventSignal& signal) {
    // A signal taken before a Reset carries an old generation and leaves the new devices' counts
    // alone, but waiters are woken either way.
    if (Device* device = FindDevice(state, signal.device);
        device && state.generation == signal.generation) {
        --device->signalsInFlight;
    }
    state.changed.notify_all();
}

// The library's own thread: it sets each event while holding the lock that every entry point
// takes, waiting for the event's mutex meanwhile.
void DriverThread() {
    // Named as the simulator's threads are: the benchmarks count it apart from the program's.
    pthread_setname_np(pthread_self(), "sim-ftdi-driver");
    State& state = Global();
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        // The state lock is released only while waiting here, so the event's mutex below is always
        // taken with the state lock held.
        state.driverWork.wait(lock, [&] { return !state.driverSignals.empty(); });
        const EventSignal signal = state.driverSignals.front();
        state.driverSignals.pop_front();
        pthread_mutex_lock(&signal.event->eMutex);
        Set(signal.event);
        Made(state, signal);
    }
}

// Lock held.
void HandToDriverThread(State& state, const EventSignal& signal) {
    // Threads do not survive fork, so a pid mismatch means this process has no driver thread yet
    // and starts one.
    if (state.driverProcess != getpid()) {
        state.driverProcess = getpid();
        std::thread(DriverThread).detach();
    }
    // Signals queue in order, and the single driver thread sets them first in, first out.
    state.driverSignals.push_back(signal);
    state.driverWork.notify_one();
}

}  // namespace

void SetEvent(State& state, std::unique_lock<std::mutex>& lock, const EventSignal& signal) {
    if (!signal.event) return;
    if (state.signalMode == FAKE_FTDI_SIGNAL_UNDER_LOCK) {
        HandToDriverThread(state, signal);
        return;
    }
    // The state lock is dropped before blocking on eMutex; it is taken again before Made, which
    // touches devices and changed.
    lock.unlock();
    pthread_mutex_lock(&signal.event->eMutex);
    Set(signal.event);
    lock.lock();
    Made(state, signal);
}

void SetEventAfterLook(State& state, std::unique_lock<std::mutex>& lock, const EventSignal& signal) {
    if (!signal.event) return;
    if (state.signalMode == FAKE_FTDI_SIGNAL_UNDER_LOCK) {
        HandToDriverThread(state, signal);
        return;
    }
    lock.unlock();
    // A try instead of a lock, because the thread running this look may itself hold eMutex, and
    // blocking on it would never return.
    if (pthread_mutex_trylock(&signal.event->eMutex) == 0) {
        Set(signal.event);
        lock.lock();
        Made(state, signal);
        return;
    }
    // The looking thread holds the event's mutex: as the library's own thread would, wait for
    // it (the host releases it when it waits) on a thread of its own.
    std::thread([signal] {
        pthread_mutex_lock(&signal.event->eMutex);
        Set(signal.event);
        State& global = Global();
        std::lock_guard<std::mutex> relock(global.mutex);
        Made(global, signal);
    }).detach();
    // The lock is held again on return, as on every other path.
    lock.lock();
}

void WaitForSignals(State& state, std::unique_lock<std::mutex>& lock, int id) {
    // An id below zero checks every device; otherwise only the device at that index.
    state.changed.wait(lock, [&] {
        for (std::size_t i = 0; i < state.devices.size(); ++i) {
            if ((id < 0 || static_cast<std::size_t>(id) == i) && state.devices[i].signalsInFlight > 0) {
                return false;
            }
        }
        return true;
    });
}

int& PeerDepth() {
    thread_local int depth = 0;
    return depth;
}

void WaitForPeers(State& state, std::unique_lock<std::mutex>& lock, int id) {
    // A thread already inside a peer call returns at once, because waiting for peerCallsInFlight
    // to reach zero would mean waiting on itself.
    if (PeerDepth() > 0) return;
    state.changed.wait(lock, [&] {
        for (std::size_t i = 0; i < state.devices.size(); ++i) {
            if ((id < 0 || static_cast<std::size_t>(id) == i) &&
                state.devices[i].peerCallsInFlight > 0) {
                return false;
            }
        }
        return true;
    });
}

int ThreadNumber() {
    static std::atomic<int> next{0};
    // The atomic increment numbers threads 1, 2, ...; the thread_local is initialised once per
    // thread, on its first call.
    thread_local const int number = ++next;
    return number;
}

FakeFtdiCall NewCall(const char* function) {
    FakeFtdiCall call{};
    // The call is zero-initialised and at most 31 bytes are copied, so a longer name is cut and
    // still terminated.
    std::strncpy(call.function, function, sizeof(call.function) - 1);
    call.thread = ThreadNumber();
    call.device = -1;
    return call;
}

void SetText(FakeFtdiCall& call, const char* text) {
    if (!text) return;
    std::strncpy(call.text, text, sizeof(call.text) - 1);
}

void SetBlock(FakeFtdiCall& call, const void* data, std::size_t size) {
    if (!data) return;
    // Blocks longer than 28 bytes are cut; a 20-byte FTTIMEOUTS is stored whole with blockSize 20.
    if (size > sizeof(call.block)) size = sizeof(call.block);
    std::memcpy(call.block, data, size);
    call.blockSize = static_cast<std::uint32_t>(size);
}

std::uint64_t Address(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

void Record(State& state, const FakeFtdiCall& call) {
    // While recording is off, calls are neither stored nor counted as dropped.
    if (!state.recording) return;
    if (state.calls.size() >= FAKE_FTDI_MAX_CALLS) {
        ++state.droppedCalls;
        return;
    }
    state.calls.push_back(call);
}

d2xx::FT_STATUS InjectedFailure(State& state, const char* function) {
    // The lookup needs the exact entry-point name.
    auto it = state.failures.find(function);
    return it == state.failures.end() ? d2xx::FT_OK : it->second;
}

}  // namespace fake_ftdi
