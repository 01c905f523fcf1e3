/*
 * Runs a small XSMP session manager on libSM and libICE for tests. The constructor initializes
 * libSM with NewClient, listens for ICE connections, records their network IDs as the address, and
 * starts a thread that runs State::Run. That thread polls a wake pipe, the listening sockets and
 * the accepted connections, accepts new connections and processes ICE messages. libSM then calls
 * the callbacks below on that thread, and they record each client's flags in Client under the
 * mutex and notify `changed`. Public calls never use ICE themselves: they Post a closure for the
 * thread to run, receive a ticket, and wait on `changed` until `ran` reaches that ticket and the
 * clients' flags show their answers.
 */
#include "session_manager.h"

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace rig {
namespace {

// One per connection that libSM reports through NewClient. It is held by unique_ptr, so the
// pointer given to libSM as callback data stays valid when the vector grows. Clients are never
// removed, only marked gone.
struct Client {
    SmsConn sms = nullptr;
    bool registered = false;
    bool saved = false;
    bool gone = false;
    int restartStyle = -1;  // the RestartStyleHint property last set, -1 none
};

// libICE's default handlers end the process when a client goes away.
void IgnoreIoError(IceConn) {}
void IgnoreError(IceConn, Bool, int, unsigned long, int, int, IcePointer) {}
// Accepts every host name, so host-based authentication refuses no connection.
Bool AnyHost(char*) { return True; }

}  // namespace

struct SessionManager::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::unique_ptr<Client>> clients;  // flags under the mutex; ICE calls on the thread
    std::vector<std::function<void()>> requests;  // run on the thread
    // Tickets start at 1 and requests run in the order they were posted, so a waiter holding
    // ticket t knows its request has run once ran >= t.
    int posted = 0;                               // requests posted, and run (under the mutex)
    int ran = 0;
    std::vector<IceConn> connections;             // the thread's alone
    IceListenObj* listen = nullptr;
    int listenCount = 0;
    // Post writes a byte to wake[1], so the thread's poll returns at once instead of after its 100
    // ms timeout.
    int wake[2] = {-1, -1};
    std::atomic<bool> stop{false};
    std::thread thread;

    void Run();
    // Runs request on the thread, under the mutex; its ticket, which `ran` reaches once it ran.
    int Post(std::function<void()> request);
    bool WaitUntil(int timeoutMs, const std::function<bool()>& done);
    // Until the request of `ticket` has run and every registered client has gone.
    bool WaitUntilAllGone(int ticket, int timeoutMs);
    Client* Adopt(SmsConn sms);
};

namespace {

// One manager per process at a time: libSM keeps its new-client procedure process-wide.
SessionManager::State* current = nullptr;

Client* Of(SmPointer data) { return static_cast<Client*>(data); }

// Callbacks run on the thread outside the mutex; this takes the mutex of the live State, applies
// the change and wakes every waiter.
void Changed(const std::function<void()>& change) {
    std::lock_guard<std::mutex> lock(current->mutex);
    change();
    current->changed.notify_all();
}

// Answers with an ID that libSM generates, or with the fixed fallback when it returns none. Both
// strings are freed here after the reply.
Status RegisterClient(SmsConn sms, SmPointer data, char* previousId) {
    char* id = SmsGenerateClientID(sms);
    char fallback[] = "tapwedge-rig-client";
    const Status replied = SmsRegisterClientReply(sms, id != nullptr ? id : fallback);
    std::free(id);
    std::free(previousId);
    Changed([&] { Of(data)->registered = true; });
    return replied;
}

// Interaction is granted as soon as it is asked for.
void InteractRequest(SmsConn sms, SmPointer, int) { SmsInteract(sms); }
void InteractDone(SmsConn, SmPointer, Bool) {}
void SaveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// Phase 2 is granted at once as well.
void SaveYourselfPhase2Request(SmsConn sms, SmPointer) { SmsSaveYourselfPhase2(sms); }
void SaveYourselfDone(SmsConn, SmPointer data, Bool) {
    Changed([&] { Of(data)->saved = true; });
}
// Frees the reasons and libSM's client state, then closes the ICE connection without shutdown
// negotiation. Run drops the connection from its list when IceProcessMessages reports it closed.
void CloseConnection(SmsConn sms, SmPointer data, int count, char** reasons) {
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(sms);
    SmsCleanUp(sms);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    Changed([&] {
        Of(data)->gone = true;
        Of(data)->sms = nullptr;
    });
}
// Keeps only RestartStyleHint, read from the first byte of its single value; for example, a value
// byte of 2 sets restartStyle to 2. Each property, and then the array, is freed here.
void SetProperties(SmsConn, SmPointer data, int count, SmProp** properties) {
    for (int i = 0; i < count; ++i) {
        const SmProp& property = *properties[i];
        if (std::strcmp(property.name, SmRestartStyleHint) == 0 && property.num_vals == 1 &&
            property.vals[0].length >= 1) {
            const int style = *static_cast<const unsigned char*>(property.vals[0].value);
            Changed([&] { Of(data)->restartStyle = style; });
        }
        SmFreeProperty(properties[i]);
    }
    std::free(properties);
}
void DeleteProperties(SmsConn, SmPointer, int count, char** names) {
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
// Always answers with no properties.
void GetProperties(SmsConn sms, SmPointer) { SmsReturnProperties(sms, 0, nullptr); }

// Accepts every new client: each callback receives the new Client as its data, and returning 1
// lets libSM go on.
Status NewClient(SmsConn sms, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**) {
    Client* client = current->Adopt(sms);
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask |
            SmsSaveYourselfDoneProcMask | SmsCloseConnectionProcMask | SmsSetPropertiesProcMask |
            SmsDeletePropertiesProcMask | SmsGetPropertiesProcMask;
    callbacks->register_client = {RegisterClient, client};
    callbacks->interact_request = {InteractRequest, client};
    callbacks->interact_done = {InteractDone, client};
    callbacks->save_yourself_request = {SaveYourselfRequest, client};
    callbacks->save_yourself_phase2_request = {SaveYourselfPhase2Request, client};
    callbacks->save_yourself_done = {SaveYourselfDone, client};
    callbacks->close_connection = {CloseConnection, client};
    callbacks->set_properties = {SetProperties, client};
    callbacks->delete_properties = {DeleteProperties, client};
    callbacks->get_properties = {GetProperties, client};
    return 1;
}

}  // namespace

Client* SessionManager::State::Adopt(SmsConn sms) {
    std::lock_guard<std::mutex> lock(mutex);
    clients.push_back(std::make_unique<Client>());
    clients.back()->sms = sms;
    return clients.back().get();
}

// The queue lock is released before the wake byte is written. The wrapper takes the mutex again
// when the thread runs it, so the request and the increment of `ran` happen together under it. The
// pipe is non-blocking: when it is full, a byte is already pending and the thread still wakes.
int SessionManager::State::Post(std::function<void()> request) {
    int ticket = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back([this, request = std::move(request)] {
            std::lock_guard<std::mutex> lock(mutex);
            request();
            ++ran;
            changed.notify_all();
        });
        ticket = ++posted;
    }
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(wake[1], &byte, 1);
    return ticket;
}

// The predicate is checked under the mutex at each wake-up; at the timeout, its last value is
// returned.
bool SessionManager::State::WaitUntil(int timeoutMs, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done);
}

bool SessionManager::State::WaitUntilAllGone(int ticket, int timeoutMs) {
    return WaitUntil(timeoutMs, [this, ticket] {
        // Without the ticket check, a manager with no live clients would count as done before its
        // request had even run.
        return ran >= ticket && std::none_of(clients.begin(), clients.end(), [](const auto& c) {
                   return c->registered && !c->gone;
               });
    });
}

// The pollfd list is rebuilt on every pass because connections change. Entry 0 is the wake pipe,
// entries 1..listenCount are the listeners, and the rest follow the order of `connections`. The
// 100 ms timeout lets `stop` be seen.
void SessionManager::State::Run() {
    while (!stop.load()) {
        std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
        for (int i = 0; i < listenCount; ++i)
            fds.push_back({IceGetListenConnectionNumber(listen[i]), POLLIN, 0});
        for (IceConn c : connections) fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;

        if (fds[0].revents != 0) {
            char bytes[64];
            // Empties the pipe (a non-blocking read fails once it is empty), so the next poll does
            // not return at once. Swapping the queue out lets each request take the mutex itself.
            while (read(wake[0], bytes, sizeof bytes) > 0) {
            }
            std::vector<std::function<void()>> due;
            {
                std::lock_guard<std::mutex> lock(mutex);
                due.swap(requests);
            }
            for (auto& request : due) request();
        }
        for (int i = 0; i < listenCount; ++i) {
            if (fds[1 + i].revents == 0) continue;
            IceAcceptStatus status{};
            // A connection accepted here is not in this pass's fds, so it is first polled on the
            // next pass.
            if (IceConn c = IceAcceptConnection(listen[i], &status)) connections.push_back(c);
        }
        std::vector<IceConn> closed;
        // k runs only over the connections polled in this pass, which keeps fds and connections
        // aligned.
        for (std::size_t k = 0; k < fds.size() - 1 - listenCount; ++k) {
            if (fds[1 + listenCount + k].revents == 0) continue;
            IceConn c = connections[k];
            const IceProcessMessagesStatus status = IceProcessMessages(c, nullptr, nullptr);
            // The socket ended without a CloseConnection message, so any client on it is marked
            // gone here.
            if (status == IceProcessMessagesIOError) {
                // Gone without a word: its client (if it registered) is gone too.
                std::lock_guard<std::mutex> lock(mutex);
                for (auto& client : clients) {
                    if (client->sms != nullptr && SmsGetIceConnection(client->sms) == c) {
                        SmsCleanUp(client->sms);
                        client->sms = nullptr;
                        client->gone = true;
                    }
                }
                changed.notify_all();
                IceSetShutdownNegotiation(c, False);
                IceCloseConnection(c);
                closed.push_back(c);
            } else if (status == IceProcessMessagesConnectionClosed) {
                closed.push_back(c);
            }
        }
        // Erased only after the loop, so indexes stay aligned while it runs.
        for (IceConn c : closed) connections.erase(std::find(connections.begin(), connections.end(), c));
    }
}

// On any failure error_ is set and no thread starts, so the destructor has nothing to join. Only a
// manager created while no other is live sets `current`.
SessionManager::SessionManager() : state_(std::make_unique<State>()) {
    if (current != nullptr) {
        error_ = "one session manager per process";
        return;
    }
    // libICE's default handlers would end the process when a client disconnects.
    IceSetIOErrorHandler(IgnoreIoError);
    IceSetErrorHandler(IgnoreError);
    char message[256] = {};
    if (!SmsInitialize("tapwedge-rig", "1.0", NewClient, nullptr, AnyHost, sizeof message, message)) {
        error_ = std::string("SmsInitialize: ") + message;
        return;
    }
    if (!IceListenForConnections(&state_->listenCount, &state_->listen, sizeof message, message)) {
        error_ = std::string("IceListenForConnections: ") + message;
        return;
    }
    for (int i = 0; i < state_->listenCount; ++i) IceSetHostBasedAuthProc(state_->listen[i], AnyHost);
    // This list of network IDs is the value clients read from SESSION_MANAGER.
    char* ids = IceComposeNetworkIdList(state_->listenCount, state_->listen);
    address_ = ids != nullptr ? ids : "";
    std::free(ids);
    // Non-blocking, so Run's draining stops when the pipe is empty and Post's write never blocks.
    if (pipe2(state_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error_ = "pipe2";
        return;
    }
    // Set before the thread starts, so callbacks can already find the State.
    current = state_.get();
    state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

SessionManager::~SessionManager() {
    if (state_->thread.joinable()) {
        // `stop` is set first; the empty request then wakes the thread, which sees `stop` at the
        // top of its loop and ends.
        state_->stop = true;
        state_->Post([] {});
        state_->thread.join();
    }
    // Once the thread has joined, the remaining connections are closed here without any concurrent
    // use.
    for (IceConn c : state_->connections) {
        IceSetShutdownNegotiation(c, False);
        IceCloseConnection(c);
    }
    if (state_->listen != nullptr) IceFreeListenObjs(state_->listenCount, state_->listen);
    for (int fd : state_->wake) {
        if (fd >= 0) close(fd);
    }
    if (current == state_.get()) current = nullptr;
}

// Returns false at once when setup failed.
bool SessionManager::WaitForClients(int count, int timeoutMs) {
    return error_.empty() && state_->WaitUntil(timeoutMs, [&] {
        return std::count_if(state_->clients.begin(), state_->clients.end(),
                             [](const auto& c) { return c->registered && !c->gone; }) >= count;
    });
}

int SessionManager::Clients() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return static_cast<int>(std::count_if(state_->clients.begin(), state_->clients.end(),
                                          [](const auto& c) { return c->registered && !c->gone; }));
}

int SessionManager::RestartStyleHint() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& c : state_->clients) {
        // The first client, in connection order, that is still live.
        if (c->registered && !c->gone) return c->restartStyle;
    }
    return -1;
}

bool SessionManager::SaveYourself(bool shutdown, int timeoutMs) {
    if (!error_.empty()) return false;
    State& s = *state_;
    const int ticket = s.Post([&s, shutdown] {
        for (auto& c : s.clients) {
            if (!c->registered || c->gone) continue;
            // `saved` is cleared before each request, so an answer to an earlier save does not
            // count.
            c->saved = false;
            SmsSaveYourself(c->sms, SmSaveBoth, shutdown ? True : False, SmInteractStyleNone, False);
        }
    });
    // Every live client has been asked once the request ran: wait for their answers.
    const bool done = s.WaitUntil(timeoutMs, [&s, ticket] {
        return s.ran >= ticket &&
               std::all_of(s.clients.begin(), s.clients.end(),
                           [](const auto& c) { return !c->registered || c->gone || c->saved; });
    });
    // For a checkpoint, SaveComplete is posted without waiting for it to run.
    if (done && !shutdown) {
        s.Post([&s] {
            for (auto& c : s.clients) {
                if (c->registered && !c->gone) SmsSaveComplete(c->sms);
            }
        });
    }
    return done;
}

bool SessionManager::Die(int timeoutMs) {
    if (!error_.empty()) return false;
    State& s = *state_;
    const int ticket = s.Post([&s] {
        for (auto& c : s.clients) {
            if (c->registered && !c->gone) SmsDie(c->sms);
        }
    });
    return s.WaitUntilAllGone(ticket, timeoutMs);
}

bool SessionManager::Vanish(int timeoutMs) { return VanishAfter(false, timeoutMs); }

bool SessionManager::VanishAfterSaveYourself(int timeoutMs) { return VanishAfter(true, timeoutMs); }

bool SessionManager::VanishAfter(bool saveYourself, int timeoutMs) {
    if (!error_.empty()) return false;
    State& s = *state_;
    // Shut, not closed: the thread then meets each connection's end as from a client that went
    // away, and cleans it up.
    const int ticket = s.Post([&s, saveYourself] {
        if (saveYourself) {
            for (auto& c : s.clients) {
                if (c->registered && !c->gone)
                    SmsSaveYourself(c->sms, SmSaveBoth, False, SmInteractStyleNone, False);
            }
            // Flushed so the SaveYourself messages go out before the sockets are shut. Run then
            // gets an I/O error on each connection and marks its client gone.
            for (IceConn c : s.connections) IceFlush(c);
        }
        for (IceConn c : s.connections) shutdown(IceConnectionNumber(c), SHUT_RDWR);
    });
    return s.WaitUntilAllGone(ticket, timeoutMs);
}

}  // namespace rig
