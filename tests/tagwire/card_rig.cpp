/*
 * The rig attaches the reader simulator to the library, either through a fake FTDI device or
 * through a pseudo-terminal reached as a COM port, and opens it. JumpClock swaps in a tick source
 * that adds a jump offset to real milliseconds and can hold still; the state it uses sits in
 * file-scope atomics. ScriptedPump installs a message-pump callback for its lifetime. WaitScript,
 * called from that pump, runs its queued actions one per call. It starts only once the simulator
 * has recorded a new command and the ACK frame has reached the library's receiver.
 */
#include "card_rig.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <mutex>

#include "fake_ftdi_control.h"
#include "link_layer.h"
#include "platform/clock.h"
#include "platform/message_pump.h"
#include "platform/serial_ports.h"
#include "tagwire/tagwire.h"

namespace card_rig {

namespace {

// The COM port is reached through a link named com7 in a temporary folder.
constexpr int kComNumber = 7;
constexpr int kBaud = 19200;
const char* const kSerial = "SIM00001";

std::atomic<std::uint32_t> g_jump{0};
std::atomic<bool> g_frozen{false};
std::atomic<std::uint32_t> g_frozenAt{0};

std::uint32_t RealTicks() {
    using namespace std::chrono;
    // Milliseconds are cut to 32 bits, so the tick count and every offset wrap modulo 2^32.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t JumpedTicks() { return g_frozen.load() ? g_frozenAt.load() : RealTicks() + g_jump.load(); }

// Whether the ACK frame is among the bytes the library's receiver took since its last send.
// Under the receiver's lock: a chunk in its log has then been run through it as well, so the
// ACK's time is set, and a wait that looks past its deadline still counts it.
bool AckReachedTheReceiver() {
    ReaderContext* context = ContextPtr.load();
    if (context == nullptr) return false;
    std::lock_guard<std::mutex> lock(context->RxLock);
    // The count is capped at kRxAreaSize, so the copy never exceeds the receive area even if the
    // log count has run past it.
    const std::uint32_t count = std::min<std::uint32_t>(context->RxLogCount.load(), kRxAreaSize);
    Bytes log(count);
    context->RxLog.CopyOut(log.data(), 0, count);
    return std::search(log.begin(), log.end(), std::begin(kAckFrame), std::end(kAckFrame)) != log.end();
}

}  // namespace

std::string TransportName(const ::testing::TestParamInfo<Transport>& info) {
    return info.param == Transport::Usb ? "Usb" : "Com";
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

Bytes Fill(std::size_t n, std::uint8_t value) { return Bytes(n, value); }

SimReader::SimReader(Transport transport) {
    if (transport == Transport::Usb) {
        FakeFtdiReset();
        usb_ = std::make_unique<tapwedge::sim::D2xxAttachment>(sim, "QT58-V", kSerial);
        open_status_ = TwUsbOpen(kSerial, 0, kBaud);
    } else {
        pty_ = std::make_unique<tapwedge::sim::PtyAttachment>(sim);
        char folder[] = "/tmp/card_rig_ports.XXXXXX";
        // If the folder cannot be made, open_status_ keeps its initial value and nothing is
        // opened.
        if (mkdtemp(folder) == nullptr) return;
        folder_ = folder;
        // The link com7 points at the pty's slave, and the library is pointed at this folder, so
        // TwOpen(7) opens the simulator.
        std::filesystem::create_symlink(pty_->SlavePath(),
                                        folder_ + "/com" + std::to_string(kComNumber));
        platform::SetSerialPortFolder(folder_);
        open_status_ = TwOpen(kComNumber, kBaud);
    }
}

SimReader::~SimReader() {
    // The library is closed before the attachments are destroyed, and the folder is removed last.
    TwClose();
    pty_.reset();
    usb_.reset();
    if (!folder_.empty()) {
        platform::SetSerialPortFolder("");
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void SimReader::Unplug() {
    if (usb_) usb_->Unplug();
    if (pty_) pty_->Unplug();
}

std::vector<Bytes> SimReader::Commands() const {
    std::vector<Bytes> commands;
    for (const auto& frame : sim.Commands()) commands.push_back(frame.command);
    return commands;
}

Bytes SimReader::OnlyCommand() const {
    const std::vector<Bytes> commands = Commands();
    EXPECT_EQ(commands.size(), 1u);
    // An empty list returns empty bytes rather than indexing past the end. The EXPECT above
    // already reports the count.
    return commands.empty() ? Bytes{} : commands.back();
}

JumpClock::JumpClock() {
    // The offset and freeze are cleared before the source is installed, so the library never sees
    // the state a previous clock left.
    g_jump.store(0);
    g_frozen.store(false);
    platform::SetTickSource(&JumpedTicks);
}

JumpClock::~JumpClock() {
    platform::SetTickSource(nullptr);
    g_jump.store(0);
    g_frozen.store(false);
}

void JumpClock::Jump(std::uint32_t ms) {
    g_jump.fetch_add(ms);
    // Both values move, so a jump made while frozen also shows on the frozen clock.
    g_frozenAt.fetch_add(ms);
}

void JumpClock::Freeze() {
    // The current jumped value is stored before the flag is set, so a reader that sees frozen gets
    // that value.
    g_frozenAt.store(JumpedTicks());
    g_frozen.store(true);
}

void JumpClock::Thaw() {
    if (!g_frozen.load()) return;
    // Thawing resumes from the frozen value. Frozen at 1000 with real time at 1500, the offset
    // becomes 1000 - 1500 = 2^32 - 500, and the real time plus the offset gives 1000 again.
    g_jump.store(g_frozenAt.load() - RealTicks());  // unsigned: wraps as the tick count does
    g_frozen.store(false);
}

ScriptedPump::ScriptedPump(std::function<void()> step) {
    platform::SetMessagePump(std::move(step));
}

ScriptedPump::~ScriptedPump() { platform::SetMessagePump(nullptr); }

WaitScript::WaitScript(const tapwedge::sim::ReaderSim& sim)
    : sim_(sim), commands_before_(sim.Commands().size()) {}

WaitScript& WaitScript::Then(std::function<void()> action) {
    actions_.push_back(std::move(action));
    return *this;
}

void WaitScript::Step() {
    // running_ stops an action that pumps messages itself, such as a nested search, from starting
    // the next action.
    if (running_ || done_ == actions_.size()) return;
    // seen_ and acked_ latch, so the command and ACK checks run only until each first succeeds.
    if (!seen_) {
        if (sim_.Commands().size() <= commands_before_) return;
        seen_ = true;
    }
    if (!acked_) {
        if (!AckReachedTheReceiver()) return;
        acked_ = true;
    }
    running_ = true;
    actions_[done_]();
    ++done_;
    running_ = false;
}

}  // namespace card_rig
