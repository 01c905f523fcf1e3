// Frames, ACK/NACK and the link faults of the simulator, seen by a raw host over the pty, and
// the chunking of its output seen directly on a recording link.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>

#include "host_harness.h"
#include "reader_sim/pty_attachment.h"
#include "reader_sim/reader_sim.h"

namespace tapwedge::sim {
namespace {

using namespace std::chrono_literals;
using testing::PtyHost;

// Concatenates the parts in order.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// BuildFrame({0x74}) must equal this frame, as the first test checks.
const Bytes kResetFrame{0x00, 0x00, 0xFF, 0x01, 0xFF, 0x74, 0x8C, 0x00};
const Bytes kResetReply{0x00, 0x00, 0xFF, 0x01, 0xFF, 0x75, 0x8B, 0x00};

// The next `count` bytes from the reader, waited for for seconds, and whatever else comes within
// 50 ms after them: a slow machine delays bytes, only a missing or an extra one changes this.
Bytes NextBytes(PtyHost& host, std::size_t count) {
    // A generous wait covers slow machines, and the extra 50 ms read catches surplus bytes, so an
    // exact comparison spots extra output.
    Bytes got = host.Read(count, 5s);
    const Bytes more = host.ReadFor(50ms);
    got.insert(got.end(), more.begin(), more.end());
    return got;
}

// Members are built in declaration order: the attachment needs the simulator, and the host needs
// the attachment's slave path.
struct PtyRig {
    ReaderSim sim;
    PtyAttachment pty{sim};
    PtyHost host{pty.SlavePath()};
};

TEST(SimLink, ExampleFrameGetsAckThenReplyAndIsRecorded) {
    PtyRig rig;
    rig.host.Write(kResetFrame);
    // 14 bytes are the 6-byte ACK followed by the 8-byte reply.
    EXPECT_EQ(rig.host.Read(14, 1s), Cat({kAckFrame, kResetReply}));
    ASSERT_TRUE(rig.sim.WaitForFrames(1, 1s));
    auto frames = rig.sim.Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].kind, HostFrame::Kind::Command);
    EXPECT_EQ(frames[0].bytes, kResetFrame);
    // The recorded command has a length byte that counts itself and the code.
    EXPECT_EQ(frames[0].command, (Bytes{0x02, 0x74}));
    EXPECT_EQ(BuildFrame({0x74}), kResetFrame);
}

TEST(SimLink, FaultsChangeTheWireBytes) {
    struct Case {
        const char* name;
        Fault fault;
        Bytes expected;
    };
    const Bytes garbage{0x13, 0x00, 0xFF, 0x42};
    // Builds the reset reply with one byte overwritten at `at`.
    auto damaged = [](std::size_t at, std::uint8_t value) {
        Bytes f = kResetReply;
        f[at] = value;
        return f;
    };
    const Case cases[] = {
        {"no ack", {.ack = Fault::Ack::None}, kResetReply},
        {"nack", {.ack = Fault::Ack::Nack}, kNackFrame},
        {"ack without reply", {.no_reply = true}, kAckFrame},
        {"garbage", {.garbage = garbage}, Cat({kAckFrame, garbage, kResetReply})},
        {"bad lcs", {.bad_lcs = true}, Cat({kAckFrame, damaged(4, 0x00)})},
        {"bad dcs", {.bad_dcs = true}, Cat({kAckFrame, damaged(6, 0x8C)})},
        {"bad postamble", {.bad_postamble = true}, Cat({kAckFrame, damaged(7, 0x5A)})},
        {"split and merged", {.split_at = {1, 4}, .merge_with_ack = true}, Cat({kAckFrame, kResetReply})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own rig, so its fault can only hit this case's single command.
        PtyRig rig;
        rig.sim.InjectFault(c.fault);
        rig.host.Write(kResetFrame);
        EXPECT_EQ(NextBytes(rig.host, c.expected.size()), c.expected);
    }
}

TEST(SimLink, FaultsApplyOnceAndByCommandCode) {
    PtyRig rig;
    // This fault waits for command 0x10, a card command, and is left alone by 0x74.
    rig.sim.InjectFault({.command = 0x10, .ack = Fault::Ack::Nack});
    rig.sim.QueueReply(0x74, {0x75, 0x01});
    EXPECT_EQ(rig.host.Exchange({0x74}), (Bytes{0x75, 0x01}));  // scripted once, fault waits for 0x10
    // Once the queue is spent, the reader answers 0x74 itself.
    EXPECT_EQ(rig.host.Exchange({0x74}), (Bytes{0x75}));
    rig.host.SendCommand({0x10, 0x00});
    EXPECT_EQ(NextBytes(rig.host, kNackFrame.size()), kNackFrame);
    EXPECT_EQ(rig.host.Exchange({0x74}), (Bytes{0x75}));
}

TEST(SimLink, RandomFaultsHitCardCommandsAtTheirRate) {
    PtyRig rig;
    const Bytes poll{0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00};  // no card: answered 0x7E
    // 0x74 is not a card command, so no random fault is drawn for it.
    rig.sim.SetRandomFault(RandomFault::NoReply, 1.0);
    EXPECT_EQ(rig.host.Exchange({0x74}), (Bytes{0x75}));  // the reader's own commands pass
    rig.host.SendCommand(poll);
    // With NoReply at rate 1 only the ACK arrives for the poll.
    EXPECT_EQ(NextBytes(rig.host, kAckFrame.size()), kAckFrame);

    rig.sim.SetRandomFault(RandomFault::NoReply, 0);
    rig.sim.SetRandomFault(RandomFault::Garbage, 1.0);
    rig.sim.SetRandomFault(RandomFault::BadMac, 1.0);  // nothing is sealed: never drawn
    rig.host.SendCommand(poll);
    // The expected reply frame for a poll with no card.
    const Bytes reply = BuildFrame({0x7E});
    // The ACK, 1 to 16 random bytes, then the reply.
    const Bytes noisy = NextBytes(rig.host, kAckFrame.size() + 1 + reply.size());
    ASSERT_GT(noisy.size(), kAckFrame.size() + reply.size());
    EXPECT_EQ(Bytes(noisy.begin(), noisy.begin() + 6), kAckFrame);
    EXPECT_EQ(Bytes(noisy.end() - static_cast<std::ptrdiff_t>(reply.size()), noisy.end()), reply);

    // At a rate: the replies lost are the faults counted. A reply the reader sends comes within
    // seconds however slow the machine; one it dropped never comes.
    rig.sim.SetRandomFault(RandomFault::Garbage, 0);
    rig.sim.SetRandomFault(RandomFault::NoReply, 0.3);
    rig.sim.SeedRandomFaults(42);
    int lost = 0;
    for (int i = 0; i < 100; ++i) {
        // Each count is read before the poll and compared after it to tell whether this poll's
        // reply was dropped.
        const std::uint64_t dropped = rig.sim.Counts().faults[static_cast<int>(RandomFault::NoReply)];
        const std::size_t frames = rig.sim.Frames().size();
        rig.host.SendCommand(poll);
        ASSERT_TRUE(rig.sim.WaitForFrames(frames + 1, 5s));
        const bool drops = rig.sim.Counts().faults[static_cast<int>(RandomFault::NoReply)] > dropped;
        // A dropped reply is checked with a short read; a reply that was sent gets up to 5 s.
        EXPECT_EQ(rig.host.ReadReplyData(drops ? 60ms : 5000ms).empty(), drops) << "command " << i;
        lost += drops ? 1 : 0;
    }
    const SimCounts counts = rig.sim.Counts();
    // The extra 1 is the NoReply fault on the first poll.
    EXPECT_EQ(counts.faults[static_cast<int>(RandomFault::NoReply)], 1u + lost);
    EXPECT_EQ(counts.faults[static_cast<int>(RandomFault::Garbage)], 1u);
    EXPECT_EQ(counts.faults[static_cast<int>(RandomFault::BadMac)], 0u);
    // The bounds sit around the 30 drops expected from 100 polls at rate 0.3.
    EXPECT_GT(lost, 15);
    EXPECT_LT(lost, 45);
    // 103 commands are one 0x74 and 102 polls, and only the polls are card commands.
    EXPECT_EQ(counts.commands, 103u);
    EXPECT_EQ(counts.card_commands, 102u);
    EXPECT_EQ(counts.sealed_card_commands, 0u);
}

TEST(SimLink, LateAckAndLateReplyKeepTheirOrder) {
    PtyRig rig;
    // The reply's due time is the later of its own delay and the ACK's, so it arrives after the
    // ACK.
    rig.sim.InjectFault({.ack_delay_ms = 120, .reply_delay_ms = 250});
    const auto start = std::chrono::steady_clock::now();
    rig.host.Write(kResetFrame);
    EXPECT_EQ(rig.host.Read(6, 1s), kAckFrame);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 120ms);
    EXPECT_EQ(rig.host.Read(8, 1s), kResetReply);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST(SimLink, HostGarbageAndBadFramesAreRecordedButNotAnswered) {
    PtyRig rig;
    Bytes bad_dcs = kResetFrame;
    bad_dcs[6] = 0x00;
    // The three leading bytes form no frame; the damaged frame, the host ACK and the reset command
    // are recorded, and only the command is answered.
    rig.host.Write(Cat({{0x55, 0xFF, 0x00}, bad_dcs, kAckFrame, kResetFrame}));
    EXPECT_EQ(NextBytes(rig.host, kAckFrame.size() + kResetReply.size()), Cat({kAckFrame, kResetReply}));
    auto frames = rig.sim.Frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].kind, HostFrame::Kind::Bad);
    EXPECT_EQ(frames[0].bytes, bad_dcs);
    EXPECT_EQ(frames[1].kind, HostFrame::Kind::Ack);
    EXPECT_EQ(frames[2].kind, HostFrame::Kind::Command);
    // Raw bytes count everything written, including the unframed garbage.
    EXPECT_EQ(rig.sim.ReceivedBytes().size(), 3 + bad_dcs.size() + kAckFrame.size() + kResetFrame.size());
}

TEST(SimLink, ReplyHeldUntilTheHostCancels) {
    PtyRig rig;
    // The reply is held until the host's ACK and then sent 20 ms later.
    rig.sim.InjectFault({.reply_after_cancel_ms = 20});
    rig.host.Write(kResetFrame);
    EXPECT_EQ(NextBytes(rig.host, kAckFrame.size()), kAckFrame);
    // The host's ACK acts as a cancel and releases the held reply.
    rig.host.Write(kAckFrame);
    EXPECT_EQ(NextBytes(rig.host, kResetReply.size()), kResetReply);
}

TEST(SimLink, UnpluggedPtyHangsUp) {
    PtyRig rig;
    EXPECT_EQ(rig.host.Exchange({0x74}), (Bytes{0x75}));
    rig.pty.Unplug();
    EXPECT_TRUE(rig.pty.Unplugged());
    // After unplugging, the host reads nothing more.
    EXPECT_TRUE(rig.host.ReadFor(50ms).empty());
}

// Chunk boundaries are only visible at the link itself.
class RecordingLink : public Link {
public:
    // Each Deliver call is stored as one chunk, which keeps the split boundaries visible.
    void Deliver(const std::uint8_t* data, std::size_t count) override {
        std::lock_guard lock(mu_);
        chunks_.emplace_back(data, data + count);
    }
    std::vector<Bytes> Chunks() {
        std::lock_guard lock(mu_);
        return chunks_;
    }

private:
    // Chunks may be read by the test while deliveries are still arriving.
    std::mutex mu_;
    std::vector<Bytes> chunks_;
};

TEST(SimLink, SplitAndMergedChunksReachTheLinkAsAsked) {
    RecordingLink link;
    ReaderSim sim;
    sim.SetLink(&link);
    // Two faults, taken one per command in injection order: the first splits the reply at 2 and 5
    // with a separate ACK, the second cuts at 3 and merges the ACK into the first piece.
    sim.InjectFault({.split_at = {2, 5}});
    sim.InjectFault({.split_at = {3}, .merge_with_ack = true});
    for (int i = 0; i < 2; ++i) {
        sim.OnHostBytes(kResetFrame.data(), kResetFrame.size());
        // Waiting for an idle output keeps the two commands' chunks apart.
        ASSERT_TRUE(sim.WaitOutputIdle(1s));
    }
    const std::vector<Bytes> expected{
        kAckFrame, {0x00, 0x00}, {0xFF, 0x01, 0xFF}, {0x75, 0x8B, 0x00},
        Cat({kAckFrame, {0x00, 0x00, 0xFF}}), {0x01, 0xFF, 0x75, 0x8B, 0x00},
    };
    EXPECT_EQ(link.Chunks(), expected);
    // The link is detached before it goes out of scope.
    sim.SetLink(nullptr);
}

}  // namespace
}  // namespace tapwedge::sim
