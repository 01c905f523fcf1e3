// What the transport adds to a command: the time of one attention command (ACK, then the reply
// 2 ms later, as two separate chunks) against the reader simulator, over the fake D2XX USB
// device in both ways it can set the line event (from its own thread under its lock, and from
// the delivering thread unlocked), and over a pty COM port. Each runs TAPWEDGE_ROUND_TRIPS
// commands (100 000 by default):
//   LD_LIBRARY_PATH=build/tests/fakes build/bin/tagwire_round_trip_benchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "card_rig.h"
#include "fake_ftdi_control.h"
#include "tagwire/tagwire.h"

namespace {

constexpr auto kReplyTime = std::chrono::milliseconds(2);

enum Link { kUsbSignalUnderLock, kUsbSignalUnlocked, kCom };

benchmark::IterationCount RoundTrips() {
    const char* count = std::getenv("TAPWEDGE_ROUND_TRIPS");
    return count ? std::max(1L, std::atol(count)) : 100000;
}

void BM_AttentionRoundTrip(benchmark::State& state) {
    const auto link = static_cast<Link>(state.range(0));
    FakeFtdiReset();
    const bool usb = link != kCom;
    card_rig::SimReader reader(usb ? card_rig::Transport::Usb : card_rig::Transport::Com);
    if (reader.OpenStatus() != TW_OK) {
        state.SkipWithError("the reader did not open");
        return;
    }
    FakeFtdiSetSignalMode(link == kUsbSignalUnlocked ? FAKE_FTDI_SIGNAL_UNLOCKED : FAKE_FTDI_SIGNAL_UNDER_LOCK);
    FakeFtdiSetRecording(0);
    reader.sim.SetReplyLatency(kReplyTime);
    std::vector<double> ms;
    ms.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        std::uint8_t reply[8];
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t status = TwAttention(reply);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                               start).count());
        if (status != TW_OK) {
            state.SkipWithError("attention failed");
            return;
        }
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
    state.counters["worst_ms"] = ms.back();
    state.SetLabel(link == kCom ? "com" : link == kUsbSignalUnderLock ? "usb, signal under lock" : "usb, signal unlocked");
}
BENCHMARK(BM_AttentionRoundTrip)
    ->Arg(kUsbSignalUnderLock)
    ->Arg(kUsbSignalUnlocked)
    ->Arg(kCom)
    ->Iterations(RoundTrips())
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
