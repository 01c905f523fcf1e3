// The D2XX entry points of the fake library, with the semantics of FTDI's Linux library:
// no overlapped I/O (the OVERLAPPED arguments are ignored), reads wait as the time-outs say,
// FT_W32_GetOverlappedResult is unsupported, FT_W32_GetLastError gives D2XX status codes, and
// FT_SetEventNotification's event is set on every delivery into the receive queue and on every
// change of the modem lines (also an unplug), whether or not the host waits on it: by default
// from the fake's driver thread while it holds the lock that every entry point takes
// (FakeFtdiSetSignalMode).
#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "fake_ftdi_state.h"

using namespace d2xx;
using namespace fake_ftdi;

namespace {

using Lock = std::unique_lock<std::mutex>;

// An open handle to a present device that this call may use, after any injected failure.
struct Target {
    // After Check with status FT_OK, both pointers are set and the device is present. With
    // FT_INVALID_HANDLE both are null; with other failures only the handle is sure to be set.
    Handle* handle = nullptr;
    Device* device = nullptr;
    FT_STATUS status = FT_OK;
};

// The order decides the status: an unknown handle first, then an injected failure, then a missing
// or unplugged device. An injected failure therefore hides an unplug. Every failure but the
// unknown handle is stored in the handle's lastError, which is what FT_W32_GetLastError then
// reports.
Target Check(State& state, FT_HANDLE handle, FakeFtdiCall& call) {
    Target target;
    target.handle = FindHandle(state, handle);
    if (!target.handle) {
        target.status = FT_INVALID_HANDLE;
        return target;
    }
    call.device = target.handle->device;
    target.device = FindDevice(state, target.handle->device);
    if (const FT_STATUS injected = InjectedFailure(state, call.function)) {
        target.status = injected;
    } else if (!target.device || !target.device->present) {
        target.status = FT_IO_ERROR;  // unplugged
    }
    if (target.status != FT_OK) target.handle->lastError = target.status;
    return target;
}

// Records the call with its BOOL result and returns that result, so entry points can end with one
// return.
BOOL Finish(State& state, FakeFtdiCall& call, BOOL result) {
    call.result = result;
    Record(state, call);
    return result;
}

// Fails a handle call whose target is usable but whose arguments are not.
BOOL Refuse(State& state, FakeFtdiCall& call, Target& target, FT_STATUS status) {
    // The argument error is stored so FT_W32_GetLastError explains the FALSE.
    target.handle->lastError = status;
    return Finish(state, call, 0);
}

// List indices count present devices only, not device ids. With devices 0, 1 and 2 and device 1
// removed, index 1 is device 2.
std::vector<Device*> PresentDevices(State& state) {
    std::vector<Device*> present;
    for (Device& device : state.devices) {
        if (device.present) present.push_back(&device);
    }
    return present;
}

void CopyListString(char* out, const std::string& text) {
    // Longer text is cut to kListStringSize - 1 bytes, and the buffer is always terminated.
    const std::size_t n = std::min(text.size(), kListStringSize - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

extern "C" {

// The flags are tried in the order number-only, by-index, all; the first that is set decides, and
// none gives FT_INVALID_ARGS. Any open-by value other than description or location, also none,
// lists serial numbers.
FT_STATUS FT_ListDevices(void* arg1, void* arg2, DWORD flags) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(arg1);
    call.args[1] = Address(arg2);
    call.args[2] = flags;
    auto finish = [&](FT_STATUS status) {
        call.result = status;
        Record(state, call);
        return status;
    };
    if (const FT_STATUS injected = InjectedFailure(state, __func__)) return finish(injected);

    const std::vector<Device*> present = PresentDevices(state);
    const auto count = static_cast<DWORD>(present.size());
    const DWORD what = flags & (FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION | FT_OPEN_BY_LOCATION);

    if (flags & FT_LIST_NUMBER_ONLY) {
        if (!arg1) return finish(FT_INVALID_PARAMETER);
        *static_cast<DWORD*>(arg1) = count;
        call.value = count;
        return finish(FT_OK);
    }
    if (flags & FT_LIST_BY_INDEX) {
        // For FT_LIST_BY_INDEX the index travels in the pointer value of arg1, not behind it.
        const auto index = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(arg1));
        if (!arg2) return finish(FT_INVALID_PARAMETER);
        if (index >= count) return finish(FT_DEVICE_NOT_FOUND);
        const Device& device = *present[index];
        // The record names the device id, taken from the pointer's position in state.devices, not
        // the list index.
        call.device = static_cast<int>(&device - state.devices.data());
        if (what == FT_OPEN_BY_LOCATION) {
            if (!state.locationListing) return finish(FT_NOT_SUPPORTED);
            *static_cast<ListedLocation*>(arg2) = static_cast<ListedLocation>(device.location);
            call.value = device.location;
            return finish(FT_OK);
        }
        const std::string& text =
            what == FT_OPEN_BY_DESCRIPTION ? device.description : device.serialNumber;
        CopyListString(static_cast<char*>(arg2), text);
        SetText(call, static_cast<char*>(arg2));
        return finish(FT_OK);
    }
    if (flags & FT_LIST_ALL) {
        if (!arg1 || !arg2) return finish(FT_INVALID_PARAMETER);
        if (what == FT_OPEN_BY_LOCATION) {
            if (!state.locationListing) return finish(FT_NOT_SUPPORTED);
            // FT_LIST_ALL writes one entry per present device without knowing the caller's array
            // sizes; the caller must size them from an FT_LIST_NUMBER_ONLY answer.
            auto* locations = static_cast<ListedLocation*>(arg1);
            for (DWORD i = 0; i < count; ++i) {
                locations[i] = static_cast<ListedLocation>(present[i]->location);
            }
        } else {
            // An array of pointers to 64-byte buffers, as many as there are devices.
            char** strings = static_cast<char**>(arg1);
            for (DWORD i = 0; i < count; ++i) {
                const Device& device = *present[i];
                CopyListString(strings[i], what == FT_OPEN_BY_DESCRIPTION ? device.description
                                                                          : device.serialNumber);
            }
        }
        *static_cast<DWORD*>(arg2) = count;
        call.value = count;
        return finish(FT_OK);
    }
    return finish(FT_INVALID_ARGS);
}

// With FT_OPEN_BY_LOCATION, `name` carries the location in its pointer value; otherwise it points
// at a description or serial number, matched exactly. The first present device that matches is
// opened.
FT_HANDLE FT_W32_CreateFile(const char* name, DWORD access, DWORD shareMode, void* security,
                            DWORD creation, DWORD flags, void* templateFile) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(name);
    call.args[1] = access;
    call.args[2] = shareMode;
    call.args[3] = Address(security);
    call.args[4] = creation;
    call.args[5] = flags;
    call.args[6] = Address(templateFile);
    const bool byLocation = (flags & FT_OPEN_BY_LOCATION) != 0;
    const bool byDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
    // Text is only recorded when `name` is a string, never for a location.
    if (!byLocation) SetText(call, name);

    // lastCreateError lets FT_W32_GetLastError on the returned invalid handle say why the open
    // failed.
    auto fail = [&](FT_STATUS status) {
        state.lastCreateError = status;
        call.result = static_cast<std::int64_t>(state.invalidHandle);
        Record(state, call);
        return reinterpret_cast<FT_HANDLE>(state.invalidHandle);
    };
    if (const FT_STATUS injected = InjectedFailure(state, __func__)) return fail(injected);
    // A null name is accepted by location, where it stands for location 0.
    if (!name && !byLocation) return fail(FT_INVALID_PARAMETER);

    Device* found = nullptr;
    for (Device& device : state.devices) {
        if (!device.present) continue;
        const bool match = byLocation ? device.location == static_cast<std::uint32_t>(Address(name))
                           : byDescription ? device.description == name
                                           : device.serialNumber == name;
        if (match) {
            found = &device;
            break;
        }
    }
    if (!found) return fail(FT_DEVICE_NOT_FOUND);
    // Only one handle per device: a second open fails with FT_DEVICE_NOT_OPENED until the first is
    // closed.
    if (found->openHandle != 0) return fail(FT_DEVICE_NOT_OPENED);

    const int id = static_cast<int>(found - state.devices.data());
    // Handle values grow by 0x10 with each open and are never reused.
    state.lastHandle += 0x10;
    const std::uintptr_t value = state.lastHandle;
    state.handles[value] = Handle{id, FT_OK};
    found->openHandle = value;
    // A new open starts with no event mask, pending events or notification, so nothing from an
    // earlier open carries over.
    found->eventMask = 0;
    found->pendingEvents = 0;
    found->notifyEvent = nullptr;
    found->notifyMask = 0;
    state.lastCreateError = FT_OK;
    call.device = id;
    call.result = static_cast<std::int64_t>(value);
    Record(state, call);
    return reinterpret_cast<FT_HANDLE>(value);
}

// An unknown handle fails without any lastError to set. An injected failure leaves the handle open
// and usable.
BOOL FT_W32_CloseHandle(FT_HANDLE handle) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    Handle* open = FindHandle(state, handle);
    if (!open) return Finish(state, call, 0);
    call.device = open->device;
    if (const FT_STATUS injected = InjectedFailure(state, __func__)) {
        open->lastError = injected;
        return Finish(state, call, 0);
    }
    // No setting of the event is left to come once the handle is closed.
    const int id = open->device;
    WaitForSignals(state, lock, id);
    // The handle is looked up again after the wait, which is given the lock; a reset meanwhile
    // makes the close fail.
    open = FindHandle(state, handle);
    if (!open) return Finish(state, call, 0);
    // Closing works on an unplugged device too: it releases the handle, and the event it
    // registered is not set any more.
    if (Device* device = FindDevice(state, open->device)) {
        device->openHandle = 0;
        device->notifyEvent = nullptr;
        device->notifyMask = 0;
    }
    // Once erased, the handle fails every later call with FT_INVALID_HANDLE. notify_all wakes
    // blocked reads and event waits, whose conditions check FindHandle.
    state.handles.erase(reinterpret_cast<std::uintptr_t>(handle));
    state.changed.notify_all();
    return Finish(state, call, 1);
}

BOOL FT_W32_SetupComm(FT_HANDLE handle, DWORD readBufferSize, DWORD writeBufferSize) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = readBufferSize;
    call.args[2] = writeBufferSize;
    Target target = Check(state, handle, call);
    // The buffer sizes are recorded but have no effect.
    return Finish(state, call, target.status == FT_OK);
}

BOOL FT_W32_PurgeComm(FT_HANDLE handle, DWORD mask) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = mask;
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    // PURGE_RXCLEAR drops the queued bytes and pending events. PURGE_RXABORT bumps readAborts,
    // which ends a blocked FT_W32_ReadFile with whatever is queued. One mask may ask for both.
    if (mask & PURGE_RXCLEAR) {
        target.device->receive.clear();
        target.device->pendingEvents = 0;
    }
    if (mask & PURGE_RXABORT) {
        ++target.device->readAborts;
        state.changed.notify_all();
    }
    return Finish(state, call, 1);
}

BOOL FT_W32_SetCommTimeouts(FT_HANDLE handle, FTTIMEOUTS* timeouts) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(timeouts);
    // The timeouts are recorded as passed, before any check, so a refused call still shows them.
    SetBlock(call, timeouts, sizeof(FTTIMEOUTS));
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    if (!timeouts) return Refuse(state, call, target, FT_INVALID_PARAMETER);
    // Later reads on this device wait as these time-outs say.
    target.device->timeouts = *timeouts;
    return Finish(state, call, 1);
}

BOOL FT_W32_GetCommState(FT_HANDLE handle, FTDCB* dcb) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(dcb);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    if (!dcb) return Refuse(state, call, target, FT_INVALID_PARAMETER);
    *dcb = target.device->dcb;
    SetBlock(call, dcb, sizeof(FTDCB));
    return Finish(state, call, 1);
}

BOOL FT_W32_SetCommState(FT_HANDLE handle, FTDCB* dcb) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(dcb);
    SetBlock(call, dcb, sizeof(FTDCB));
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    if (!dcb) return Refuse(state, call, target, FT_INVALID_PARAMETER);
    target.device->dcb = *dcb;
    // Any nonzero control field counts as the line raised, as FakeFtdiGetDtr and FakeFtdiGetRts
    // then report.
    target.device->dtr = dcb->fDtrControl != 0;
    target.device->rts = dcb->fRtsControl != 0;
    return Finish(state, call, 1);
}

BOOL FT_W32_SetCommMask(FT_HANDLE handle, ULONG eventMask) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = eventMask;
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    target.device->eventMask = eventMask;
    // The changed count makes a pending FT_W32_WaitCommEvent return TRUE with event 0.
    ++target.device->maskChanges;  // a pending event wait returns
    state.changed.notify_all();
    return Finish(state, call, 1);
}

BOOL FT_W32_ClearCommError(FT_HANDLE handle, DWORD* errors, FTCOMSTAT* status) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(errors);
    call.args[2] = Address(status);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    // Errors are always 0 and the output queue always empty, since writes complete at once.
    if (errors) *errors = 0;
    Device& device = *target.device;
    const auto queued = static_cast<DWORD>(device.receive.size());
    if (status) {
        *status = FTCOMSTAT{};
        status->cbInQue = queued;
        status->cbOutQue = 0;
    }
    call.value = queued;
    // The call is recorded before any held-back bytes are delivered, so the record shows the empty
    // queue the host saw.
    Finish(state, call, 1);
    // Held-back bytes are only released when this look finds the queue empty, they are armed, a
    // normal push has already come, and the device is present.
    if (queued == 0 && device.lookPushArmed && device.lookPushDelivered && device.present) {
        if (device.lookPushSkip > 0) {
            --device.lookPushSkip;
        } else {
            // Bytes that arrive the moment after this look: the host has not seen them.
            device.lookPushArmed = false;
            device.receive.insert(device.receive.end(), device.lookPush.begin(), device.lookPush.end());
            device.pendingEvents |= EV_RXCHAR;
            const EventSignal signal = TakeSignal(state, device, FT_EVENT_RXCHAR);
            state.changed.notify_all();
            SetEventAfterLook(state, lock, signal);
        }
    }
    // TRUE comes back even when bytes were delivered just now; the host learns of them only from
    // the event or a later look.
    return 1;
}

DWORD FT_W32_GetLastError(FT_HANDLE handle) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    const Handle* open = FindHandle(state, handle);
    // A handle that never opened reports why its creation failed.
    const DWORD error = open ? open->lastError : state.lastCreateError;
    if (open) call.device = open->device;
    call.result = error;
    Record(state, call);
    return error;
}

BOOL FT_W32_GetOverlappedResult(FT_HANDLE handle, LPOVERLAPPED overlapped, DWORD* transferred,
                                BOOL wait) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(overlapped);
    call.args[2] = Address(transferred);
    call.args[3] = static_cast<std::uint64_t>(wait);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    // A valid handle always fails here, and FT_NOT_SUPPORTED becomes its lastError.
    return Refuse(state, call, target, FT_NOT_SUPPORTED);  // no overlapped I/O on Linux
}

BOOL FT_W32_ReadFile(FT_HANDLE handle, void* buffer, DWORD size, DWORD* bytesReturned,
                     LPOVERLAPPED overlapped) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(buffer);
    call.args[2] = size;
    call.args[3] = Address(bytesReturned);
    call.args[4] = Address(overlapped);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    if ((!buffer && size > 0) || !bytesReturned) {
        return Refuse(state, call, target, FT_INVALID_PARAMETER);
    }

    // Wait for `size` bytes as the time-outs say: at most multiplier * size + constant ms;
    // MAXDWORD interval with zero totals returns at once, all zero waits without limit.
    const FTTIMEOUTS t = target.device->timeouts;
    // Any other time-out settings fall through to a timed or unlimited wait; ReadIntervalTimeout
    // only matters in this one case. With multiplier 10, constant 100 and size 8, the read waits
    // up to 180 ms or until 8 bytes are queued.
    const bool immediate = t.ReadIntervalTimeout == MAXDWORD &&
                           t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    // The product is taken in 64 bits, so a large multiplier times size cannot wrap.
    const std::uint64_t totalMs =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * size + t.ReadTotalTimeoutConstant;
    const int id = target.handle->device;
    // Snapshots of the generation and abort count let the wait condition notice a reset or purge
    // that happened while blocked.
    const std::uint64_t generation = state.generation;
    const std::uint64_t aborts = target.device->readAborts;
    auto done = [&] {
        const Device* device = FindDevice(state, id);
        return state.generation != generation || !FindHandle(state, handle) || !device ||
               !device->present || device->readAborts != aborts || device->receive.size() >= size;
    };
    if (!immediate) {
        if (totalMs == 0) {
            state.changed.wait(lock, done);
        } else {
            state.changed.wait_for(lock, std::chrono::milliseconds(totalMs), done);
        }
    }
    // Closed, reset or unplugged while waiting.
    target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);

    std::deque<std::uint8_t>& queue = target.device->receive;
    // n is the lesser of the request and the queue, so a timed-out read of 8 with 3 queued returns
    // 3 and TRUE.
    const auto n = static_cast<DWORD>(std::min<std::size_t>(size, queue.size()));
    std::copy_n(queue.begin(), n, static_cast<std::uint8_t*>(buffer));
    queue.erase(queue.begin(), queue.begin() + n);
    *bytesReturned = n;
    call.value = n;
    return Finish(state, call, 1);
}

BOOL FT_W32_WriteFile(FT_HANDLE handle, void* buffer, DWORD size, DWORD* bytesWritten,
                      LPOVERLAPPED overlapped) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(buffer);
    call.args[2] = size;
    call.args[3] = Address(bytesWritten);
    call.args[4] = Address(overlapped);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    if ((!buffer && size > 0) || !bytesWritten) {
        return Refuse(state, call, target, FT_INVALID_PARAMETER);
    }
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // The bytes are copied before the lock is released, so the peer works on its own copy.
    std::vector<std::uint8_t> data(bytes, bytes + size);
    const FakeFtdiPeerFn peer = target.device->peer;
    void* const context = target.device->peerContext;
    const int id = target.handle->device;
    const std::uint64_t generation = state.generation;
    // The in-flight count is raised under the lock, before the peer is called.
    if (peer) ++target.device->peerCallsInFlight;
    *bytesWritten = size;
    call.value = size;
    Finish(state, call, 1);
    lock.unlock();

    if (peer) {
        // No lock held: the peer may push its answer from inside the call.
        ++PeerDepth();
        peer(context, data.data(), data.size());
        --PeerDepth();
        lock.lock();
        // After a reset the same id may name a newly added device whose counter this write never
        // raised, so the count is only lowered within the same generation.
        if (Device* device = FindDevice(state, id); device && state.generation == generation) {
            --device->peerCallsInFlight;
        }
        state.changed.notify_all();
    }
    return 1;
}

BOOL FT_W32_GetCommModemStatus(FT_HANDLE handle, DWORD* modemStatus) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(modemStatus);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    if (!modemStatus) return Refuse(state, call, target, FT_INVALID_PARAMETER);
    *modemStatus = target.device->modemStatus;
    call.value = target.device->modemStatus;
    return Finish(state, call, 1);
}

BOOL FT_W32_EscapeCommFunction(FT_HANDLE handle, DWORD function) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = function;
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    switch (function) {
        case SETDTR: target.device->dtr = true; break;
        case CLRDTR: target.device->dtr = false; break;
        case SETRTS: target.device->rts = true; break;
        case CLRRTS: target.device->rts = false; break;
        // Break requests succeed without effect; any other unknown function is refused with
        // FT_INVALID_PARAMETER.
        case SETBREAK:
        case CLRBREAK: break;
        default: return Refuse(state, call, target, FT_INVALID_PARAMETER);
    }
    return Finish(state, call, 1);
}

#ifndef FAKE_FTDI_WITHOUT_WAIT_COMM_EVENT
BOOL FT_W32_WaitCommEvent(FT_HANDLE handle, ULONG* event, LPOVERLAPPED overlapped) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = Address(event);
    call.args[2] = Address(overlapped);
    Target target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    // Waiting with no mask set is refused rather than blocking forever.
    if (!event || target.device->eventMask == 0) {
        return Refuse(state, call, target, FT_INVALID_PARAMETER);
    }
    // Blocks until an event of the mask occurs; a new mask, closing or unplugging ends it.
    const int id = target.handle->device;
    const std::uint64_t generation = state.generation;
    const std::uint64_t maskChanges = target.device->maskChanges;
    state.changed.wait(lock, [&] {
        const Device* device = FindDevice(state, id);
        return state.generation != generation || !FindHandle(state, handle) || !device ||
               !device->present || device->maskChanges != maskChanges ||
               (device->pendingEvents & device->eventMask) != 0;
    });
    target = Check(state, handle, call);
    if (target.status != FT_OK) return Finish(state, call, 0);
    Device& device = *target.device;
    *event = device.maskChanges != maskChanges ? 0 : device.pendingEvents & device.eventMask;
    device.pendingEvents &= ~*event;
    call.value = *event;
    return Finish(state, call, 1);
}
#endif

#ifndef FAKE_FTDI_WITHOUT_EVENT_NOTIFICATION
FT_STATUS FT_SetEventNotification(FT_HANDLE handle, DWORD eventMask, void* event) {
    State& state = Global();
    Lock lock(state.mutex);
    FakeFtdiCall call = NewCall(__func__);
    call.args[0] = Address(handle);
    call.args[1] = eventMask;
    call.args[2] = Address(event);
    Target target = Check(state, handle, call);
    // A nonzero mask needs an event; a mask of 0 with a null event is accepted and ends the
    // notification.
    if (target.status == FT_OK && eventMask != 0 && !event) target.status = FT_INVALID_PARAMETER;
    if (target.status == FT_OK) {
        // A mask of 0 stops the notification: no setting of the old event is left to come.
        const int id = target.handle->device;
        // The device is checked again after the wait, which is given the lock, in case the handle
        // was closed or the device unplugged meanwhile.
        WaitForSignals(state, lock, id);
        target = Check(state, handle, call);
    }
    if (target.status == FT_OK) {
        target.device->notifyMask = eventMask;
        target.device->notifyEvent = eventMask != 0 ? static_cast<EVENT_HANDLE*>(event) : nullptr;
    }
    // Unlike the FT_W32 calls, this returns the status itself, and the record holds it as the
    // result.
    call.result = target.status;
    Record(state, call);
    return target.status;
}
#endif

}  // extern "C"
