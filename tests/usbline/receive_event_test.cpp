// Between passes the receive thread sleeps on the driver's line event: a delivery, one made
// while a pass runs or just after the thread's last look, a change of the modem lines and an
// unplug wake it; Close ends a wait at once.
//
// These tests run against Usbline built with the thread's bounded wait raised to a minute
// (usbline_long_sleep): a wake-up that the event missed then costs a minute, which the tests'
// waits of a few seconds tell from anything a slow machine does, without timing a wake-up.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_driver_fixture.h"
#include "test_receiver.h"

namespace usbline_test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Opens SN1 (with the receiver attached, when given) and waits until its receive thread has
// made a pass.
bool OpenAsleep(UsbDll& usb, Receiver* receiver = nullptr) {
    if (receiver) receiver->AttachTo(usb);
    if (usb.DeviceOpen("SN1", Line()) != 0) return false;
    if (!Eventually([] { return !ReceiveThreadCalls().empty(); })) return false;
    std::this_thread::sleep_for(5ms);
    return true;
}

class ReceiveEventTest : public FakeDriverTest {
protected:
    void SetUp() override {
        FakeDriverTest::SetUp();
        device_ = FakeFtdiAddDevice("QT58-V reader", "SN1", 0x1011);
    }
    int device_ = -1;
};

TEST_F(ReceiveEventTest, TheDriverSetsTheEventForEveryDeliveryAndLineChangeOfAnOpenDevice) {
    UsbDll usb;
    ASSERT_EQ(usb.DeviceOpen("SN1", Line()), 0);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::uint64_t signals;  // the event's count after the step
    };
    const Step steps[] = {
        {"bytes", [&] { Push(device_, "ab"); }, 1},
        {"more bytes", [&] { Push(device_, "c"); }, 2},
        {"DSR and CTS rise", [&] { FakeFtdiSetModemStatus(device_, 0x30); }, 3},
        {"the same lines again", [&] { FakeFtdiSetModemStatus(device_, 0x30); }, 3},
        {"CTS falls", [&] { FakeFtdiSetModemStatus(device_, 0x20); }, 4},
        {"closed, bytes", [&] { usb.Close(); Push(device_, "d"); }, 4},
        {"opened again, unplugged", [&] {
             ASSERT_EQ(usb.DeviceOpen("SN1", Line()), 0);
             FakeFtdiRemoveDevice(device_);
         }, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(FakeFtdiEventSignals(device_), step.signals);
    }
    usb.Close();
}

TEST_F(ReceiveEventTest, EachDeliveryWakesTheThread) {
    UsbDll usb;
    Receiver receiver;
    ASSERT_TRUE(OpenAsleep(usb, &receiver));
    std::string expected;
    for (int round = 0; round < 15; ++round) {
        expected += static_cast<char>('a' + round);
        Push(device_, expected.substr(expected.size() - 1));
        ASSERT_TRUE(Eventually([&] { return receiver.Text() == expected; })) << receiver.Text();
        std::this_thread::sleep_for(3ms);  // asleep again
    }
    EXPECT_EQ(usb.Close(), 0);
}

TEST_F(ReceiveEventTest, BytesThatArriveWhileAPassRunsAreTakenWithoutWaiting) {
    // Each chunk is pushed from inside the callback of the one before: the driver sets the
    // event while the thread is busy, so only a look at the queue before it sleeps finds it.
    UsbDll usb;
    Receiver receiver;
    constexpr int kChunks = 20;
    std::atomic<int> pushed{1};
    receiver.afterRead = [&] {
        if (pushed < kChunks) {
            ++pushed;
            Push(device_, "c");
        }
    };
    ASSERT_TRUE(OpenAsleep(usb, &receiver));
    Push(device_, "c");
    ASSERT_TRUE(Eventually([&] { return receiver.Text().size() == kChunks; })) << receiver.Text();
    EXPECT_EQ(usb.Close(), 0);
}

TEST_F(ReceiveEventTest, BytesThatArriveJustAfterTheLastLookAreTakenWithoutTheBoundedWait) {
    // The worst moment: bytes arrive (and the driver sets the event) right after the thread has
    // found the queue empty, before it sleeps. Rounds put them after the first and after the
    // second such look after a delivery: a pass ends with one, and the thread makes one more
    // before it sleeps. A callback that stays a while keeps the thread busy with the previous
    // round's bytes when the next round's arrive.
    struct Callback {
        const char* name;
        std::chrono::milliseconds stay;
    };
    for (const Callback callback : {Callback{"quick", 0ms}, Callback{"stays 2 ms", 2ms}}) {
        SCOPED_TRACE(callback.name);
        UsbDll usb;
        Receiver receiver;
        receiver.afterRead = [stay = callback.stay] { std::this_thread::sleep_for(stay); };
        ASSERT_TRUE(OpenAsleep(usb, &receiver));
        std::string expected;
        const char* stress = std::getenv("TAPWEDGE_STRESS_ROUNDS");  // n times the rounds
        const int rounds = 30 * (stress ? std::max(1, std::atoi(stress)) : 1);
        for (int round = 0; round < rounds; ++round) {
            const std::string late(1, static_cast<char>('A' + round % 26));
            FakeFtdiPushAfterEmptyLook(device_, reinterpret_cast<const std::uint8_t*>(late.data()), 1,
                                       static_cast<unsigned>(round % 2));
            expected += "w" + late;
            Push(device_, "w");  // wakes the thread, which then looks at the queue
            ASSERT_TRUE(Eventually([&] { return receiver.Text() == expected; })) << receiver.Text();
        }
        EXPECT_EQ(usb.Close(), 0);
    }
}

struct LineChangeCase {
    const char* name;
    void (*change)(int device);
};

void PrintTo(const LineChangeCase& c, std::ostream* os) { *os << c.name; }

class LineChangeTest : public FakeDriverTest, public ::testing::WithParamInterface<LineChangeCase> {};

TEST_P(LineChangeTest, WakesTheThreadToLookAtTheLine) {
    for (int round = 0; round < 10; ++round) {
        const int device = FakeFtdiAddDevice("QT58-V reader", "SN1", 0x1011);
        FakeFtdiSetModemStatus(device, 0x30);
        UsbDll usb;
        ASSERT_TRUE(OpenAsleep(usb));
        FakeFtdiClearCalls();
        GetParam().change(device);
        ASSERT_TRUE(Eventually([] { return !ReceiveThreadCalls().empty(); }));
        usb.Close();
        FakeFtdiRemoveDevice(device);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LineChangeTest,
    ::testing::Values(LineChangeCase{"CtsFalls", [](int id) { FakeFtdiSetModemStatus(id, 0x20); }},
                      LineChangeCase{"Unplug", [](int id) { FakeFtdiRemoveDevice(id); }}),
    [](const auto& info) { return std::string(info.param.name); });

struct CloseCase {
    const char* name;
    bool talking;  // the peer keeps sending: Close meets the thread inside a reply
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class CloseDuringWaitTest : public ReceiveEventTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseDuringWaitTest, CloseEndsTheThreadAtOnce) {
    for (int round = 0; round < 10; ++round) {
        UsbDll usb;
        Receiver receiver;
        ASSERT_TRUE(OpenAsleep(usb, &receiver));
        std::unique_ptr<Chatter> chatter;
        if (GetParam().talking) {
            chatter = std::make_unique<Chatter>(device_);
            ASSERT_TRUE(Eventually([&] { return receiver.calls.load() >= 3; }));
        }
        // A Close that did not end the thread's wait would take its whole minute.
        const auto closing = Clock::now();
        EXPECT_EQ(usb.Close(), 0);
        EXPECT_LT(Clock::now() - closing, 5s);
    }
}

INSTANTIATE_TEST_SUITE_P(Moments, CloseDuringWaitTest,
                         ::testing::Values(CloseCase{"IdleWait", false}, CloseCase{"DuringAReply", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace usbline_test
