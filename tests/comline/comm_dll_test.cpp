/*
 * Checks CommDll against a pseudo-terminal that PtyPort binds to a COM number. Open sets up the
 * tty, Write sends bytes unchanged, and arriving bytes are announced through OnReceive, whose
 * handler pulls them with Read on the line's receive thread. Collector records each callback's
 * sender, count and bytes under its mutex, and Eventually lets the test thread wait until the
 * receive thread has caught up. The tests also cover Close stopping delivery, reopening, a
 * throwing handler, one owner per port, and refused settings.
 */
#include "comline/comm_dll.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "hang_watchdog.h"
#include "platform/clock.h"
#include "platform/exception_handler.h"
#include "pty_port.h"

namespace {

// Value-initialisation leaves Parity and StopBits at zero, which the termios checks below expect
// to come out as no parity and one stop bit.
COMMPR Line(std::uint8_t port, std::int32_t baud = 19200) {
    COMMPR line{};
    line.Port = port;
    line.BaudRate = baud;
    line.ByteSize = 8;
    return line;
}

// Polls until the condition holds (another thread makes it true); false after 10 s.
template <typename Condition>
bool Eventually(Condition condition) {
    // 10000 polls with 1 ms sleeps give the roughly 10 s bound. The check after the loop catches a
    // condition that became true during the last sleep.
    for (int i = 0; i < 10000; ++i) {
        if (condition()) return true;
        platform::SleepMs(1);
    }
    return condition();
}

// Collects what OnReceive reports; reads at most `readLimit` bytes per call.
struct Collector {
    std::mutex mutex;
    std::vector<std::uint8_t> bytes;
    std::vector<void*> senders;
    std::vector<std::uint32_t> counts;
    unsigned long readLimit = 300;
    bool throwOnce = false;

    // Runs on the line's receive thread with the CommDll itself as sender, so Read drains that
    // line's queue. Clamping to 300 keeps Read inside the stack buffer. Reading before taking the
    // mutex means Size on the test thread never waits for a Read.
    static void OnReceive(void* object, void* sender, std::uint32_t count) {
        auto* self = static_cast<Collector*>(object);
        unsigned char buffer[300];
        const int n = static_cast<CommDll*>(sender)->Read(buffer, std::min(self->readLimit, 300ul));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->senders.push_back(sender);
        self->counts.push_back(count);
        if (n > 0) self->bytes.insert(self->bytes.end(), buffer, buffer + n);
        // The flag is cleared before the throw, so only the first callback fails, and that call's
        // bytes are already recorded.
        if (self->throwOnce) {
            self->throwOnce = false;
            throw std::runtime_error("receiver failed");
        }
    }

    std::size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes.size();
    }
    bool WaitFor(std::size_t size) {
        return Eventually([&] { return Size() >= size; });
    }
};

TEST(CommDll, OpensTheBoundTtyRaw8N1AtTheRequestedSpeed) {
    PtyPort pty(3);
    CommDll line(nullptr);
    ASSERT_EQ(line.Open(Line(3, 19200)), 0);
    EXPECT_TRUE(line.IsOpen());

    // The slave is opened only to read its termios. O_NOCTTY keeps it from becoming the
    // controlling terminal, and O_NONBLOCK keeps the open from waiting.
    const int probe = open(pty.slavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(probe, 0);
    termios settings{};
    ASSERT_EQ(tcgetattr(probe, &settings), 0);
    close(probe);
    EXPECT_EQ(cfgetispeed(&settings), B19200);
    EXPECT_EQ(cfgetospeed(&settings), B19200);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS));
    EXPECT_TRUE(settings.c_cflag & CLOCAL);
    EXPECT_FALSE(settings.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_FALSE(settings.c_oflag & OPOST);
    EXPECT_FALSE(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP));
}

TEST(CommDll, WritesTheWholeBufferUnchanged) {
    PtyPort pty(3);
    CommDll line;
    ASSERT_EQ(line.Open(Line(3)), 0);
    std::vector<std::uint8_t> frame(262);
    // i * 7 wraps modulo 256, so the 262 bytes take varied values. Indices 10 to 12 are then set
    // to LF, CR and XON, so any translation or flow control by the line would change the received
    // frame.
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    frame[10] = '\n';  // no line-end translation
    frame[11] = '\r';
    frame[12] = 0x11;  // nor flow-control characters
    EXPECT_EQ(line.Write(frame.data(), frame.size()), 0);
    EXPECT_EQ(pty.Receive(frame.size()), frame);
}

TEST(CommDll, ReportsArrivingBytesToOnReceiveWithItselfAndACount) {
    PtyPort pty(3);
    CommDll line;
    Collector collector;
    line.OnReceive = ReceiveEvent{&collector, &Collector::OnReceive};
    ASSERT_EQ(line.Open(Line(3)), 0);
    const std::vector<std::uint8_t> sent = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x0A, 0x0D, 0x13};
    pty.Send(sent);
    ASSERT_TRUE(collector.WaitFor(sent.size()));
    line.Close();
    std::lock_guard<std::mutex> lock(collector.mutex);
    EXPECT_EQ(collector.bytes, sent);
    for (std::size_t i = 0; i < collector.counts.size(); ++i) {
        EXPECT_GT(collector.counts[i], 0u);
        EXPECT_EQ(collector.senders[i], &line);
    }
}

TEST(CommDll, ReadCopiesAtMostTheLengthAndTheRestIsReportedAgain) {
    PtyPort pty(3);
    CommDll line;
    Collector collector;
    collector.readLimit = 3;
    line.OnReceive = ReceiveEvent{&collector, &Collector::OnReceive};
    ASSERT_EQ(line.Open(Line(3)), 0);
    std::vector<std::uint8_t> sent(20);
    for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i + 1);
    pty.Send(sent);
    ASSERT_TRUE(collector.WaitFor(sent.size()));
    line.Close();
    std::lock_guard<std::mutex> lock(collector.mutex);
    EXPECT_EQ(collector.bytes, sent);
    // With readLimit 3, 20 bytes need at least ceil(20 / 3) = 7 callbacks. Leftover bytes must
    // therefore trigger OnReceive again.
    EXPECT_GE(collector.counts.size(), 7u);  // 20 bytes, 3 at a time
}

TEST(CommDll, AnExceptionInOnReceiveIsReportedAndDeliveryGoesOn) {
    std::atomic<int> reported{0};
    // The handler stays installed until the line is destroyed at the end of the block. Exactly one
    // report is expected because throwOnce makes only the first callback throw.
    platform::SetExceptionHandler([&](void*, std::exception_ptr) { ++reported; });
    {
        PtyPort pty(3);
        CommDll line;
        Collector collector;
        collector.throwOnce = true;
        line.OnReceive = ReceiveEvent{&collector, &Collector::OnReceive};
        ASSERT_EQ(line.Open(Line(3)), 0);
        pty.Send({1, 2, 3});
        ASSERT_TRUE(collector.WaitFor(3));
        EXPECT_TRUE(Eventually([&] { return reported.load() > 0; }));
        pty.Send({4, 5});
        EXPECT_TRUE(collector.WaitFor(5));
        line.Close();
    }
    platform::SetExceptionHandler(nullptr);
    EXPECT_EQ(reported.load(), 1);
}

TEST(CommDll, NothingIsReportedAfterCloseAndTheObjectOpensAgain) {
    PtyPort pty(3);
    CommDll line;
    Collector collector;
    line.OnReceive = ReceiveEvent{&collector, &Collector::OnReceive};
    ASSERT_EQ(line.Open(Line(3)), 0);
    pty.Send({1});
    ASSERT_TRUE(collector.WaitFor(1));
    EXPECT_EQ(line.Close(), 0);
    EXPECT_FALSE(line.IsOpen());
    const std::size_t calls = collector.counts.size();
    pty.Send({2, 3});
    // The 50 ms pause gives the line time to deliver {2, 3} if Close had not stopped it. The
    // callback count must stay unchanged.
    platform::SleepMs(50);
    {
        std::lock_guard<std::mutex> lock(collector.mutex);
        EXPECT_EQ(collector.counts.size(), calls);
    }

    ASSERT_EQ(line.Open(Line(3, 115200)), 0);  // bytes sent while closed are not delivered
    pty.Send({4});
    // The size counts bytes: 1 from before Close plus 4. The {2, 3} sent while closed must not
    // show up even after reopening at another speed.
    ASSERT_TRUE(collector.WaitFor(2));
    line.Close();
    std::lock_guard<std::mutex> lock(collector.mutex);
    EXPECT_EQ(collector.bytes, (std::vector<std::uint8_t>{1, 4}));
}

TEST(CommDll, UnassignedOnReceiveLeavesTheBytesQueued) {
    PtyPort pty(3);
    CommDll line;
    ASSERT_EQ(line.Open(Line(3)), 0);
    pty.Send({9, 8, 7});
    // The line hands them out to whoever reads (nobody did): as soon as they have crossed the pty.
    std::vector<std::uint8_t> read;
    // With no handler assigned, the bytes wait in the line until Read takes them, so the test
    // polls Read until all three have crossed the pty.
    EXPECT_TRUE(Eventually([&] {
        unsigned char buffer[8];
        const int n = line.Read(buffer, sizeof buffer);
        if (n > 0) read.insert(read.end(), buffer, buffer + n);
        return read.size() >= 3;
    }));
    EXPECT_EQ(read, (std::vector<std::uint8_t>{9, 8, 7}));
}

TEST(CommDll, NeverOpenedObjectIsHarmless) {
    // On a never-opened line, Write and Read return -1, while Close returns 0 and can be repeated.
    CommDll line(nullptr);
    const unsigned char ack[6] = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    unsigned char buffer[4];
    EXPECT_FALSE(line.IsOpen());
    EXPECT_EQ(line.Write(ack, sizeof ack), -1);
    EXPECT_EQ(line.Read(buffer, sizeof buffer), -1);
    EXPECT_EQ(line.Close(), 0);
    EXPECT_EQ(line.Close(), 0);
}

TEST(CommDll, CloseFromAnotherThreadReturnsWhileOnReceiveWrites) {
    // The callback answers what it read, and its Write comes while Close, on another thread,
    // waits for the receive thread to end: Close returns, the Write completes or fails.
    HangWatchdog watchdog("Close beside a Write in OnReceive", std::chrono::seconds(30));
    struct Answerer {
        std::atomic<bool> entered{false};
        std::atomic<bool> closing{false};
        std::atomic<int> written{1};  // the Write's result; 1 until it returned
        static void OnReceive(void* object, void* sender, std::uint32_t) {
            auto* self = static_cast<Answerer*>(object);
            auto* line = static_cast<CommDll*>(sender);
            unsigned char buffer[16];
            const int n = line->Read(buffer, sizeof buffer);
            // exchange lets only the first callback that read data go on to the delayed Write.
            // Later callbacks return at once.
            if (n <= 0 || self->entered.exchange(true)) return;
            while (!self->closing.load()) platform::SleepMs(1);
            platform::SleepMs(50);  // Close is waiting for this thread by now
            // The test accepts 0 or -1 here. It only requires Close to return, and the watchdog
            // fails the run if it hangs.
            self->written = line->Write(buffer, static_cast<unsigned long>(n));
        }
    };
    PtyPort pty(3);
    CommDll line;
    Answerer answerer;
    line.OnReceive = ReceiveEvent{&answerer, &Answerer::OnReceive};
    ASSERT_EQ(line.Open(Line(3)), 0);
    pty.Send({0x5A});
    ASSERT_TRUE(Eventually([&] { return answerer.entered.load(); }));
    answerer.closing = true;
    EXPECT_EQ(line.Close(), 0);
    EXPECT_FALSE(line.IsOpen());
    EXPECT_TRUE(answerer.written.load() == 0 || answerer.written.load() == -1) << answerer.written.load();
}

TEST(CommDll, OpenFailures) {
    PtyPort pty(3);
    struct Case {
        const char* name;
        COMMPR line;
    };
    // Each case changes exactly one field from Line's defaults (ByteSize 9, Parity 3, StopBits 1),
    // so each refusal has a single cause.
    COMMPR sevenBits = Line(3);
    sevenBits.ByteSize = 9;
    COMMPR markParity = Line(3);
    markParity.Parity = 3;
    COMMPR oneAndHalfStop = Line(3);
    oneAndHalfStop.StopBits = 1;
    const Case cases[] = {
        {"COM port not bound", Line(4)},
        {"port 0 is the USB transport", Line(0)},
        {"speed without a termios constant", Line(3, 12345)},
        {"negative speed", Line(3, -19200)},
        {"nine data bits", sevenBits},
        {"mark parity", markParity},
        {"one and a half stop bits", oneAndHalfStop},
    };
    // Each case uses a fresh object. After the failed Open it must stay closed, and Write must
    // return -1.
    for (const Case& c : cases) {
        CommDll line;
        EXPECT_EQ(line.Open(c.line), -1) << c.name;
        EXPECT_FALSE(line.IsOpen()) << c.name;
        EXPECT_EQ(line.Write(reinterpret_cast<const unsigned char*>("x"), 1), -1) << c.name;
    }
}

TEST(CommDll, APortOpenInOneObjectIsRefusedToAnotherUntilClosed) {
    PtyPort pty(3);
    CommDll first;
    CommDll second;
    ASSERT_EQ(first.Open(Line(3)), 0);
    // While the first object holds COM3, a second Open of the same port is refused, and it
    // succeeds once the first has closed.
    EXPECT_EQ(second.Open(Line(3)), -1);
    first.Close();
    EXPECT_EQ(second.Open(Line(3)), 0);
}

TEST(CommDll, OpenOnAnOpenObjectReopens) {
    PtyPort pty(3);
    // Bind links COM5 to the same terminal, so after the second Open switches the line to port 5
    // at 9600 the byte still arrives through the same handler.
    pty.Bind(5);
    CommDll line;
    Collector collector;
    line.OnReceive = ReceiveEvent{&collector, &Collector::OnReceive};
    ASSERT_EQ(line.Open(Line(3)), 0);
    ASSERT_EQ(line.Open(Line(5, 9600)), 0);
    pty.Send({42});
    ASSERT_TRUE(collector.WaitFor(1));
}

}  // namespace
