// Commands one after another over the fake USB device, as the program's polling sends them,
// against a driver that sets its line event from its own thread under its own lock: every
// command gets its own reply, none hangs, and the reader closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "card_rig.h"
#include "fake_ftdi_control.h"
#include "hang_watchdog.h"
#include "tagwire/tagwire.h"

namespace card_rig {
namespace {

TEST(CommandStream, ThreeThousandCommandsOverUsbEachGetTheirReplyAndTheReaderCloses) {
    HangWatchdog watchdog("3000 commands over USB", std::chrono::seconds(100));
    SimReader reader(Transport::Usb);
    ASSERT_EQ(reader.OpenStatus(), TW_OK);
    FakeFtdiSetRecording(0);
    for (int i = 0; i < 3000; ++i) {
        const tapwedge::sim::Block8 expected = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                                0x51, 0x54, 0x35, 0x38, 0x00, 0x01};
        reader.sim.SetAttentionData(expected);
        std::uint8_t data[8] = {};
        ASSERT_EQ(TwAttention(data), TW_OK) << "command " << i;
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), data)) << "command " << i;
    }
    EXPECT_EQ(TwClose(), TW_OK);
}

}  // namespace
}  // namespace card_rig
