// A reply that comes after its command timed out. The reader's reply is still on its way when
// the host gives up; it arrives with the host's next frame: before the ACK of the next command,
// after that ACK, or after that command's reply (or right after the host's abort, when the host
// sends one). Whatever the moment, in a plain or an encrypted session, the time-out keeps its
// status and every later command returns its own reply, never the late one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "card_rig.h"
#include "hang_watchdog.h"
#include "sim_reader_keys.h"
#include "tagwire/tagwire.h"

namespace card_rig {
namespace {

using tapwedge::sim::Block8;
using tapwedge::sim::LateReply;

constexpr std::uint8_t kAttentionCode = 0x7A;
const Block8 kTimedOutData = {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11};
const Block8 kNextData = {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22};

struct Lateness {
    const char* name;
    LateReply when;
};
const Lateness kLateness[] = {
    {"before the next command's ACK", LateReply::BeforeNextAck},
    {"after the next command's ACK", LateReply::AfterNextAck},
    {"after the next command's reply", LateReply::AfterNextReply},
};

class LateReplyTest : public ::testing::TestWithParam<Transport> {};

TEST_P(LateReplyTest, IsNeverReturnedByALaterCommand) {
    for (const bool sealed : {false, true}) {
        for (const Lateness& lateness : kLateness) {
            SCOPED_TRACE(std::string(sealed ? "encrypted session, " : "plain, ") + lateness.name);
            HangWatchdog watchdog(lateness.name, std::chrono::seconds(60));
            SimReader reader(GetParam());  // before the clock: it closes on the real one
            JumpClock clock;
            ASSERT_EQ(reader.OpenStatus(), TW_OK);
            if (sealed) {
                const TwAuthKeys keys = AuthKeysOf(reader.sim);
                ASSERT_EQ(TwAuthentication(&keys, 0), TW_OK);
            }
            reader.sim.SetAttentionData(kTimedOutData);
            reader.sim.InjectFault({.command = kAttentionCode, .reply_with_next_frame = lateness.when});
            std::uint8_t data[8] = {};
            {
                // Once the ACK has come, the clock jumps past the reply's limit and stands still
                // there: however long the late reply takes to arrive, it is still in time to be
                // settled.
                WaitScript script(reader.sim);
                script.Then([] {
                    JumpClock::Jump(10'000);
                    JumpClock::Freeze();
                });
                ScriptedPump pump([&] { script.Step(); });
                EXPECT_EQ(TwAttention(data), TW_ERR_TIMEOUT);
            }
            reader.sim.SetAttentionData(kNextData);
            for (const char* which : {"the next command", "the one after it"}) {
                SCOPED_TRACE(which);
                std::fill(std::begin(data), std::end(data), 0);
                EXPECT_EQ(TwAttention(data), TW_OK);
                EXPECT_TRUE(std::equal(kNextData.begin(), kNextData.end(), data));
                JumpClock::Thaw();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothTransports, LateReplyTest,
                         ::testing::Values(Transport::Usb, Transport::Com), TransportName);

}  // namespace
}  // namespace card_rig
