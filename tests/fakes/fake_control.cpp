// The control API of the fake D2XX library (fake_ftdi_control.h).
#include <cstring>

#include "fake_ftdi_state.h"

using namespace fake_ftdi;

namespace {
using Lock = std::unique_lock<std::mutex>;
}

extern "C" {

// Everything is emptied only after WaitForPeers and WaitForSignals have run with the lock held.
// Raising the generation makes the wait conditions in FT_W32_ReadFile and FT_W32_WaitCommEvent
// true, and notify_all wakes them to see it. Those calls then find no handle and fail, not block
// on a table that is gone.
void FakeFtdiReset(void) {
    State& state = Global();
    Lock lock(state.mutex);
    WaitForPeers(state, lock);
    WaitForSignals(state, lock);
    // Device ids are indices into `devices`, so after a reset the next FakeFtdiAddDevice hands out
    // id 0 again. state.lastHandle is not reset, so handle values from before a reset are not
    // given out again.
    state.devices.clear();
    state.handles.clear();
    state.lastCreateError = d2xx::FT_OK;
    state.locationListing = true;
    // The all-ones value is what FT_W32_CreateFile returns and records on failure until
    // FakeFtdiSetInvalidHandleValue changes it.
    state.invalidHandle = ~std::uintptr_t{0};
    state.failures.clear();
    state.recording = true;
    state.calls.clear();
    state.droppedCalls = 0;
    state.signalMode = DefaultSignalMode();
    ++state.generation;  // blocked reads and event waits return
    state.changed.notify_all();
}

// The returned id is the device's position in state.devices. It is the number every other FakeFtdi
// call and the recorded calls use: the third device added after a reset gets 2. Nothing but a
// reset erases a device; removal only clears `present`, so ids stay stable. A null description or
// serial number becomes an empty string.
int FakeFtdiAddDevice(const char* description, const char* serialNumber, uint32_t location) {
    State& state = Global();
    Lock lock(state.mutex);
    Device device;
    device.description = description ? description : "";
    device.serialNumber = serialNumber ? serialNumber : "";
    device.location = location;
    device.dcb = DefaultDcb();
    state.devices.push_back(std::move(device));
    return static_cast<int>(state.devices.size() - 1);
}

void FakeFtdiRemoveDevice(int id) {
    State& state = Global();
    Lock lock(state.mutex);
    if (!FindDevice(state, id)) return;
    // The wait is handed the lock, so the device is looked up again after it in case a reset
    // emptied the table meanwhile.
    WaitForPeers(state, lock, id);
    Device* device = FindDevice(state, id);
    if (!device) return;
    // With `present` false the device is skipped by listing and opening, ignores pushes, and makes
    // calls on its open handle fail in Check with FT_IO_ERROR. Its handle stays open until closed.
    device->present = false;
    device->receive.clear();
    device->peer = nullptr;
    device->peerContext = nullptr;
    // The lines of a device that is gone fall: a host waiting for line events hears of it.
    device->modemStatus = 0;
    // Waiters on the condition variable are woken before the event is set, so a blocked read or
    // event wait ends for the unplug even if the host never looks at the event.
    const EventSignal signal = TakeSignal(state, *device, d2xx::FT_EVENT_MODEM_STATUS);
    state.changed.notify_all();
    SetEvent(state, lock, signal);
}

void FakeFtdiSetPeer(int id, FakeFtdiPeerFn peer, void* context) {
    State& state = Global();
    Lock lock(state.mutex);
    if (!FindDevice(state, id)) return;
    // After this returns the old peer is not called any more (unless from inside itself).
    WaitForPeers(state, lock, id);
    Device* device = FindDevice(state, id);
    if (!device) return;
    device->peer = peer;
    // The context is dropped with a null peer, so no stale pointer is kept for a later peer.
    device->peerContext = peer ? context : nullptr;
}

// Besides queueing the bytes, this marks EV_RXCHAR pending for FT_W32_WaitCommEvent. It also sets
// lookPushDelivered, which a bytes-after-empty-look set up earlier needs before
// FT_W32_ClearCommError will release it. A removed device, null data or a zero count change
// nothing.
void FakeFtdiPushReceive(int id, const uint8_t* data, size_t count) {
    State& state = Global();
    Lock lock(state.mutex);
    Device* device = FindDevice(state, id);
    if (!device || !device->present || !data || count == 0) return;
    device->receive.insert(device->receive.end(), data, data + count);
    device->pendingEvents |= d2xx::EV_RXCHAR;
    device->lookPushDelivered = true;
    const EventSignal signal = TakeSignal(state, *device, d2xx::FT_EVENT_RXCHAR);
    state.changed.notify_all();
    SetEvent(state, lock, signal);
}

// The bytes are held back until an FT_W32_ClearCommError finds the queue empty after a normal push
// has been delivered; `skip` such empty looks are passed over first. With skip 1: push, then the
// first empty look only counts down and the second one delivers. Setting it again replaces any
// bytes not yet delivered.
void FakeFtdiPushAfterEmptyLook(int id, const uint8_t* data, size_t count, unsigned skip) {
    State& state = Global();
    Lock lock(state.mutex);
    Device* device = FindDevice(state, id);
    if (!device || !data || count == 0) return;
    device->lookPush.assign(data, data + count);
    device->lookPushSkip = skip;
    device->lookPushArmed = true;
    device->lookPushDelivered = false;
}

void FakeFtdiSetModemStatus(int id, uint32_t status) {
    State& state = Global();
    Lock lock(state.mutex);
    Device* device = FindDevice(state, id);
    // Setting the same status again sends no event. A status set on a removed device is kept but
    // signals nothing.
    if (!device || device->modemStatus == status) return;
    device->modemStatus = status;
    if (!device->present) return;
    const EventSignal signal = TakeSignal(state, *device, d2xx::FT_EVENT_MODEM_STATUS);
    SetEvent(state, lock, signal);
}

uint64_t FakeFtdiEventSignals(int id) {
    State& state = Global();
    Lock lock(state.mutex);
    const Device* device = FindDevice(state, id);
    return device ? device->eventSignals : 0;
}

// -1 tells an unknown id apart from a line that is low (0).
int FakeFtdiGetDtr(int id) {
    State& state = Global();
    Lock lock(state.mutex);
    const Device* device = FindDevice(state, id);
    return device ? (device->dtr ? 1 : 0) : -1;
}

int FakeFtdiGetRts(int id) {
    State& state = Global();
    Lock lock(state.mutex);
    const Device* device = FindDevice(state, id);
    return device ? (device->rts ? 1 : 0) : -1;
}

// An unknown id reads as an empty queue.
size_t FakeFtdiReceiveQueued(int id) {
    State& state = Global();
    Lock lock(state.mutex);
    const Device* device = FindDevice(state, id);
    return device ? device->receive.size() : 0;
}

// openHandle is 0 while no handle is open; FT_W32_CreateFile refuses a second open while it is
// not.
int FakeFtdiIsOpen(int id) {
    State& state = Global();
    Lock lock(state.mutex);
    const Device* device = FindDevice(state, id);
    return device ? (device->openHandle != 0 ? 1 : 0) : -1;
}

// The size must be exactly sizeof(FTDCB), or -1 comes back and nothing is copied.
int FakeFtdiGetDcb(int id, void* dcb, size_t size) {
    State& state = Global();
    Lock lock(state.mutex);
    const Device* device = FindDevice(state, id);
    if (!device || !dcb || size != sizeof(d2xx::FTDCB)) return -1;
    std::memcpy(dcb, &device->dcb, sizeof(d2xx::FTDCB));
    return 0;
}

// Unlike FT_W32_SetCommState, this replaces only the stored DCB and leaves the dtr and rts lines
// as they were.
int FakeFtdiSetDcb(int id, const void* dcb, size_t size) {
    State& state = Global();
    Lock lock(state.mutex);
    Device* device = FindDevice(state, id);
    if (!device || !dcb || size != sizeof(d2xx::FTDCB)) return -1;
    std::memcpy(&device->dcb, dcb, sizeof(d2xx::FTDCB));
    return 0;
}

void FakeFtdiSetSignalMode(int mode) {
    State& state = Global();
    Lock lock(state.mutex);
    // Any mode other than FAKE_FTDI_SIGNAL_UNLOCKED selects signalling under the lock.
    state.signalMode = mode == FAKE_FTDI_SIGNAL_UNLOCKED ? FAKE_FTDI_SIGNAL_UNLOCKED : FAKE_FTDI_SIGNAL_UNDER_LOCK;
}

void FakeFtdiSetLocationListing(int supported) {
    State& state = Global();
    Lock lock(state.mutex);
    // When off, FT_ListDevices answers location queries with FT_NOT_SUPPORTED.
    state.locationListing = supported != 0;
}

void FakeFtdiSetInvalidHandleValue(uintptr_t value) {
    State& state = Global();
    Lock lock(state.mutex);
    state.invalidHandle = value;
}

// Failures are keyed by the entry point's name as given by its __func__. FT_OK removes the
// injection, and any other status replaces an earlier one for that name. Every later call of that
// function fails with it until removed or reset.
void FakeFtdiFailCall(const char* function, uint32_t status) {
    if (!function) return;
    State& state = Global();
    Lock lock(state.mutex);
    if (status == d2xx::FT_OK) {
        state.failures.erase(function);
    } else {
        state.failures[function] = status;
    }
}

size_t FakeFtdiCallCount(void) {
    State& state = Global();
    Lock lock(state.mutex);
    return state.calls.size();
}

// Index and null output are checked first; the record is copied out whole.
int FakeFtdiGetCall(size_t index, FakeFtdiCall* call) {
    State& state = Global();
    Lock lock(state.mutex);
    if (!call || index >= state.calls.size()) return -1;
    *call = state.calls[index];
    return 0;
}

void FakeFtdiClearCalls(void) {
    State& state = Global();
    Lock lock(state.mutex);
    state.calls.clear();
    // The dropped count restarts with the record list, so both describe the same stretch of calls.
    state.droppedCalls = 0;
}

void FakeFtdiSetRecording(int on) {
    State& state = Global();
    Lock lock(state.mutex);
    state.recording = on != 0;
}

size_t FakeFtdiDroppedCalls(void) {
    State& state = Global();
    Lock lock(state.mutex);
    return state.droppedCalls;
}

int FakeFtdiThreadNumber(void) { return ThreadNumber(); }

}  // extern "C"
