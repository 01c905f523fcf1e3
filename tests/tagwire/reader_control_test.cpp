// Reader control, pass-through and the raw logs against the reader simulator, over USB and
// COM, plain (not authenticated) and sealed.
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "link_layer.h"
#include "reader_context.h"
#include "reader_session.h"

namespace {

// Fixture whose Enter puts the reader into the channel a case needs before its command is sent.
class ReaderControl : public ReaderSession {
protected:
    // Plain: a reader that is not authenticated (the control commands need none).
    void Enter(Channel channel) {
        if (channel == Channel::Sealed) {
            Authenticate(Channel::Sealed);
        } else {
            // The reset leaves a reader that is not authenticated, and emptying the record
            // afterwards makes CommandCount start from zero for the command under test.
            ASSERT_EQ(TwReset(), TW_OK);
            sim_.ClearRecord();
        }
    }
};
READER_SESSION_SUITE(ReaderControl);

// Loads the shared context pointer and dereferences it; tests read and set its Timeout and feed
// its receiver through it.
ReaderContext& Context() { return *ContextPtr.load(); }

// Joins byte strings in order, to build replies and log records from parts.
sim::Bytes Cat(std::initializer_list<sim::Bytes> parts) {
    sim::Bytes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// ---- control commands ----

TEST_P(ReaderControl, ControlRequestsAndReplies) {
    // Starts at 0xEE so the switch rows can tell whether TwGetSwitch wrote its output; the loop
    // resets it before each case.
    std::uint8_t switchByte = 0xEE;
    // Each case holds the call, the exact request it must send, a script shaping the reader's
    // answer, the expected result, and an optional check of the reader's control record against
    // its state before the call.
    struct Case {
        const char* name;
        std::function<std::int32_t()> call;
        sim::Bytes request;
        std::function<void(sim::ReaderSim&)> script;
        std::int32_t result;
        // What the reader was told: its control record now and before the call.
        std::function<bool(const sim::ControlRecord&, const sim::ControlRecord&)> effect;
    } cases[] = {
        {"chip init", [] { return TwFChipInit(); }, {7, 0x62, 0x4D, 0x17, 0xA2, 0x6B, 0x0E},
         [](sim::ReaderSim&) {}, TW_OK,
         [](const auto& now, const auto& was) { return now.chip_inits == was.chip_inits + 1; }},
        {"chip init reads no status", [] { return TwFChipInit(); },
         {7, 0x62, 0x4D, 0x17, 0xA2, 0x6B, 0x0E},
         [](sim::ReaderSim& s) { s.QueueReply(0x62, {0x63, 9}); }, TW_OK, nullptr},
        {"chip init rejected", [] { return TwFChipInit(); },
         {7, 0x62, 0x4D, 0x17, 0xA2, 0x6B, 0x0E},
         [](sim::ReaderSim& s) { s.QueueReply(0x62, {0x7F}); }, TW_ERR_READER_REJECTED, nullptr},
        {"RF off", [] { return TwTurnOff(); }, {2, 0x54}, [](sim::ReaderSim&) {}, TW_OK,
         [](const auto& now, const auto& was) { return now.rf_offs == was.rf_offs + 1; }},
        {"RF off reads no status", [] { return TwTurnOff(); }, {2, 0x54},
         [](sim::ReaderSim& s) { s.QueueReply(0x54, {0x55, 4}); }, TW_OK, nullptr},
        {"RF off failed", [] { return TwTurnOff(); }, {2, 0x54},
         [](sim::ReaderSim& s) { s.QueueReply(0x54, {0x7E}); }, TW_ERR_READER_FAILED, nullptr},
        {"RF off, other reply", [] { return TwTurnOff(); }, {2, 0x54},
         [](sim::ReaderSim& s) { s.QueueReply(0x54, {0x63}); }, TW_ERR_BAD_REPLY, nullptr},
        {"output: the low byte of the value", [] { return TwSetOutput(2, 0x1234); },
         {4, 0x6A, 2, 0x34}, [](sim::ReaderSim&) {}, TW_OK,
         [](const auto& now, const auto&) { return now.outputs.at(2) == 0x34; }},
        {"output status 6", [] { return TwSetOutput(1, 1); }, {4, 0x6A, 1, 1},
         [](sim::ReaderSim& s) { s.SetCommandStatus(0x6A, 6); }, TW_ERR_READER_STATUS + 6,
         nullptr},
        {"output, code only", [] { return TwSetOutput(1, 0); }, {4, 0x6A, 1, 0},
         [](sim::ReaderSim& s) { s.QueueReply(0x6A, {0x6B}); }, TW_ERR_SHORT_REPLY, nullptr},
        {"switch", [&] { return TwGetSwitch(&switchByte); }, {2, 0x6C},
         [](sim::ReaderSim& s) { s.SetSwitchByte(0xA5); }, TW_OK,
         [&](const auto&, const auto&) { return switchByte == 0xA5; }},
        {"switch, code only", [&] { return TwGetSwitch(&switchByte); }, {2, 0x6C},
         [](sim::ReaderSim& s) { s.QueueReply(0x6C, {0x6D}); }, TW_ERR_SHORT_REPLY,
         [&](const auto&, const auto&) { return switchByte == 0xEE; }},
        {"switch, other reply", [&] { return TwGetSwitch(&switchByte); }, {2, 0x6C},
         [](sim::ReaderSim& s) { s.QueueReply(0x6C, {0x6B, 1}); }, TW_ERR_BAD_REPLY,
         [&](const auto&, const auto&) { return switchByte == 0xEE; }},
        {"baud rate status 3", [] { return TwChangeBaudRate(4); }, {3, 0x68, 4},
         [](sim::ReaderSim& s) { s.SetCommandStatus(0x68, 3); }, TW_ERR_READER_STATUS + 3,
         nullptr},
    };
    // Reply codes are the request code + 1. Chip init and RF off accept any reply with their own
    // code without reading its status, so statuses 9 and 4 still give TW_OK, while output, switch
    // and baud rate judge it. TwSetOutput sends only the value's low byte: 0x1234 goes out as
    // 0x34. A reply with another command's code is TW_ERR_BAD_REPLY.
    for (Channel channel : {Channel::Plain, Channel::Sealed}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << ChannelName(channel) << ": " << c.name);
            // Reset here so a status scripted by an earlier case cannot answer this one.
            sim_.SetCommandStatus(0x68, 0);
            sim_.SetCommandStatus(0x6A, 0);
            Enter(channel);
            switchByte = 0xEE;
            // Taken before the script runs, so the effect checks can demand exactly one more chip
            // init or RF off than before.
            const sim::ControlRecord was = sim_.Control();
            c.script(sim_);
            EXPECT_EQ(c.call(), c.result);
            // Exactly one exchange per call, whatever the outcome.
            ASSERT_EQ(CommandCount(), 1u);
            EXPECT_EQ(LastCommand().sealed, channel == Channel::Sealed);
            EXPECT_TRUE(SentAs(LastCommand(), c.request));
            if (c.effect) { EXPECT_TRUE(c.effect(sim_.Control(), was)); }
        }
    }
}

// Baud codes 0 to 11 are sent as {3, 0x68, code}; any other value is refused with nothing sent.
// INT_MIN and 256, whose low bytes are 0, are refused too, so the whole int is checked.
TEST_P(ReaderControl, BaudRateCodes) {
    struct Case {
        std::int32_t code;
        std::optional<sim::Bytes> reply;  // scripted, else the reader's own
        std::int32_t result;
        bool sent;
    } cases[] = {
        {0, {}, TW_OK, true},
        {11, {}, TW_OK, true},
        {12, {}, TW_ERR_PARAM, false},
        {-1, {}, TW_ERR_PARAM, false},
        {256, {}, TW_ERR_PARAM, false},  // its low byte would be code 0
        {INT_MIN, {}, TW_ERR_PARAM, false},
        // No status byte counts as 0, not the code the request left in the library's buffer.
        {11, sim::Bytes{0x69}, TW_OK, true},
        {5, sim::Bytes{0x69, 2}, TW_ERR_READER_STATUS + 2, true},
        {5, sim::Bytes{0x7F}, TW_ERR_READER_REJECTED, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // Emptying the record lets a refused code show that nothing went out.
        sim_.ClearRecord();
        if (c.reply) sim_.QueueReply(0x68, *c.reply);
        EXPECT_EQ(TwChangeBaudRate(c.code), c.result);
        if (!c.sent) {
            EXPECT_EQ(CommandCount(), 0u);
            continue;
        }
        ASSERT_EQ(CommandCount(), 1u);
        EXPECT_TRUE(SentAs(LastCommand(), {3, 0x68, static_cast<std::uint8_t>(c.code)}));
        // Checked only when the simulator's own handling answered; with a queued reply the
        // reader's stored code is not part of the case.
        if (!c.reply) { EXPECT_EQ(sim_.Control().baud_code, c.code); }
    }
}

// The version text is the reply's data and a 0 byte, however long the reply, and nothing of the
// caller's buffer beyond it is written.
TEST_P(ReaderControl, VersionText) {
    // Each case scripts a reply of the code 0xFF followed by the text.
    struct Case {
        Channel channel;
        std::string text;
        std::int32_t result;
    } cases[] = {
        {Channel::Plain, "A", TW_OK},
        {Channel::Plain, "TQ5862 V1.00", TW_OK},
        {Channel::Plain, std::string(253, 'v'), TW_OK},  // the longest a reply frame carries
        {Channel::Plain, "", TW_ERR_SHORT_REPLY},
        {Channel::Sealed, "A", TW_OK},
        {Channel::Sealed, std::string(232, 'v'), TW_OK},  // the longest a sealed reply carries
        {Channel::Sealed, "", TW_ERR_SHORT_REPLY},
    };
    // 253 characters plus the reply code fill the longest plain reply frame, and 232 the longest
    // sealed one; an empty text leaves only the code and is refused as short with nothing written.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << ChannelName(c.channel) << ", " << c.text.size()
                                        << " characters");
        Enter(c.channel);
        sim_.QueueReply(0xFE, Cat({{0xFF}, sim::Bytes(c.text.begin(), c.text.end())}));
        // 320 bytes, well past the 254 the longest text and its 0 byte take, so any write beyond
        // the record shows as a byte other than 0xEE.
        char out[256 + 64];
        std::memset(out, 0xEE, sizeof out);
        ASSERT_EQ(TwGetVersion(out), c.result);
        EXPECT_TRUE(SentAs(LastCommand(), {2, 0xFE}));
        // Plain: exactly the text and its 0 byte. Sealed: the seal's zero padding may follow.
        std::size_t written = c.result == TW_OK ? c.text.size() + 1 : 0;
        if (c.result == TW_OK) {
            EXPECT_EQ(std::string(out), c.text);
            if (c.channel == Channel::Sealed)
                while (written < sizeof out && out[written] == 0) ++written;
        }
        // Even with padding, the text, its 0 byte and any zeros stay within 254 bytes: at most 253
        // characters plus the 0.
        EXPECT_LE(written, 254u);
        for (std::size_t i = written; i < sizeof out; ++i)
            ASSERT_EQ(static_cast<std::uint8_t>(out[i]), 0xEE) << "written at " << i;
    }
}

// TwAttention sends {2, 0x7A} and expects [0x7B] plus 8 data bytes. A sealed attempt whose reply
// has a bad MAC or comes back as a plain error is sent once more in plain; a wrong counter is
// retried sealed with the same counter. Time-outs, rejections and every plain failure get no
// retry, and the retry's own result, fully checked, is the call's result.
TEST_P(ReaderControl, AttentionRetriesOnceAfterASealedReplyFails) {
    const sim::Block8 data = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8};
    const sim::Bytes reply = Cat({{0x7B}, sim::Bytes(data.begin(), data.end())});
    // Gives neither ACK nor reply to 0x7A, so the wait runs out.
    const sim::Fault silent{.command = 0x7A, .ack = sim::Fault::Ack::None, .no_reply = true};
    struct Case {
        const char* name;
        Channel channel;
        std::vector<sim::Fault> faults;
        std::vector<sim::Bytes> replies;  // scripted in order, else the reader's own
        std::int32_t result;
        std::vector<bool> sealed;  // of each attempt
    } cases[] = {
        {"plain", Channel::Plain, {}, {}, TW_OK, {false}},
        {"plain, no retry", Channel::Plain, {silent}, {}, TW_ERR_TIMEOUT, {false}},
        {"plain, 7 bytes", Channel::Plain, {}, {Cat({{0x7B}, sim::Bytes(7, 1)})},
         TW_ERR_SHORT_REPLY, {false}},
        {"sealed", Channel::Sealed, {}, {}, TW_OK, {true}},
        {"bad MAC: retried in plain", Channel::Sealed, {{.command = 0x7A, .bad_mac = true}}, {},
         TW_OK, {true, false}},
        {"plain error reply: retried in plain", Channel::Sealed,
         {{.command = 0x7A, .plain_error_reply = true}}, {}, TW_OK, {true, false}},
        {"wrong counter: retried sealed", Channel::Sealed,
         {{.command = 0x7A, .wrong_counter = true}}, {}, TW_OK, {true, true}},
        {"the retry's failure is the result", Channel::Sealed,
         {{.command = 0x7A, .bad_mac = true}, silent}, {}, TW_ERR_TIMEOUT, {true, false}},
        {"the retry's reply is checked", Channel::Sealed, {{.command = 0x7A, .bad_mac = true}},
         {reply, {0x7B, 1, 2, 3}}, TW_ERR_SHORT_REPLY, {true, false}},
        {"sealed rejection: no retry", Channel::Sealed, {}, {{0x7F}}, TW_ERR_READER_REJECTED,
         {true}},
        {"sealed time-out: no retry", Channel::Sealed, {silent}, {}, TW_ERR_TIMEOUT, {true}},
    };
    // The simulator's own replies to 0x7A carry these bytes.
    sim_.SetAttentionData(data);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Enter(c.channel);
        for (const auto& fault : c.faults) sim_.InjectFault(fault);
        // Queued replies answer the attempts in order: in "the retry's reply is checked" the full
        // reply meets the bad MAC, and the second, with only 3 data bytes, answers the plain retry
        // and makes it short.
        for (const auto& r : c.replies) sim_.QueueReply(0x7A, r);
        // Eight bytes for the data and eight more that must keep the 0xEE fill, so a write past
        // the data shows.
        std::uint8_t out[8 + 8];
        std::memset(out, 0xEE, sizeof out);
        EXPECT_EQ(TwAttention(out), c.result);
        const auto commands = sim_.Commands();
        ASSERT_EQ(commands.size(), c.sealed.size());
        for (std::size_t i = 0; i < commands.size(); ++i) {
            EXPECT_EQ(commands[i].sealed, c.sealed[i]) << "attempt " << i;
            EXPECT_TRUE(SentAs(commands[i], {2, 0x7A}));
        }
        // A sealed retry repeats the first attempt's counter rather than taking the next one.
        if (c.sealed.size() == 2 && c.sealed[1]) {
            EXPECT_EQ(commands[0].counter, commands[1].counter);
        }
        if (c.result == TW_OK) {
            EXPECT_TRUE(std::equal(data.begin(), data.end(), out));
        } else {
            // On failure nothing is copied out, not even the first byte.
            EXPECT_EQ(out[0], 0xEE);
        }
        EXPECT_EQ(out[8], 0xEE);
        // Faults and queued replies this case left unused are dropped so they cannot act on the
        // next one.
        sim_.ClearFaults();
        sim_.ClearReply(0x7A);
    }
}

// ---- pass-through ----

TEST_P(ReaderControl, ThruCommandRefusalsAndReply) {
    // Pass-through records are [length][code][data], the length counting itself: command is 3
    // bytes with code 0x68, while lengths 0 and 1 leave no room for a code.
    const std::uint8_t command[] = {3, 0x68, 1};
    const std::uint8_t empty[] = {0, 0x68, 1};
    const std::uint8_t noCode[] = {1, 0x68, 1};
    struct Case {
        const char* name;
        std::optional<Channel> channel;  // authenticated in this channel, else not at all
        const std::uint8_t* command;
        std::int32_t result;
    } cases[] = {
        {"not authenticated", {}, command, TW_ERR_FAILED},
        {"not authenticated, empty", {}, empty, TW_ERR_FAILED},
        {"plain, empty", Channel::Plain, empty, TW_ERR_PARAM},
        {"plain, without a code", Channel::Plain, noCode, TW_ERR_PARAM},
        {"sealed, empty", Channel::Sealed, empty, TW_ERR_PARAM},
        {"plain", Channel::Plain, command, TW_OK},
        {"sealed", Channel::Sealed, command, TW_OK},
    };
    // Without authentication every call fails with TW_ERR_FAILED before its length is looked at;
    // once authenticated, lengths 0 and 1 are parameter errors in either channel.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.channel) {
            Authenticate(*c.channel);
        } else {
            Enter(Channel::Plain);
        }
        std::uint8_t response[256];
        std::memset(response, 0xEE, sizeof response);
        // Status 9 on the baud-rate command must reach the caller inside the reply record while
        // the call returns TW_OK, since the pass-through does not judge the status.
        sim_.SetCommandStatus(0x68, 9);
        EXPECT_EQ(TwThruCommand(response, c.command), c.result);
        if (c.result != TW_OK) {
            EXPECT_EQ(CommandCount(), 0u);
            // A refused call sends nothing and leaves the response buffer unwritten.
            EXPECT_EQ(response[0], 0xEE);
            continue;
        }
        EXPECT_TRUE(SentAs(LastCommand(), {3, 0x68, 1}));
        // The reply record: plain as received, sealed opened (with the seal's padding).
        EXPECT_EQ(response[0], c.channel == Channel::Plain ? 3 : 10);
        EXPECT_EQ(response[1], 0x69);
        EXPECT_EQ(response[2], 9);
    }

    // During another exchange it is busy and sends nothing.
    Authenticate(Channel::Plain);
    // Same nesting as the busy test for the key exports: RF off is held while the pump calls
    // TwThruCommand once, which must report TW_ERR_BUSY, and then releases the reply.
    sim_.InjectFault({.command = 0x54, .reply_after_cancel_ms = 0});  // held until released
    std::optional<std::int32_t> inner;
    platform::SetMessagePump([&] {
        std::uint8_t response[256];
        // Acts only on the first pump after the RF-off command was sent.
        if (inner || CommandCount() == 0) return;
        inner = TwThruCommand(response, command);
        sim_.ReleaseHeldReply();
    });
    EXPECT_EQ(TwTurnOff(), TW_OK);
    platform::SetMessagePump(nullptr);
    EXPECT_EQ(inner, TW_ERR_BUSY);
    // Only RF off went out; the nested pass-through sent nothing.
    EXPECT_EQ(CommandCount(), 1u);
}

// The time-out argument holds for the one exchange; the context's own comes back whatever the
// result.
TEST_P(ReaderControl, ThruCommand2PutsTheTimeoutBack) {
    // Asks for the switch byte; a good reply is recorded as [3, 0x6D, ...].
    const std::uint8_t command[] = {2, 0x6C};
    constexpr std::int32_t kOwn = 1700;
    // silent gives neither ACK nor reply and noReply sends the ACK only, so both end in
    // TW_ERR_TIMEOUT after the wait.
    const sim::Fault silent{.ack = sim::Fault::Ack::None, .no_reply = true};
    const sim::Fault noReply{.no_reply = true};
    struct Case {
        const char* name;
        bool authenticated;
        std::int32_t timeout;
        std::int32_t flag;
        std::optional<sim::Fault> fault;
        std::int32_t result;
        std::optional<std::int32_t> inWait;  // the time-out the wait ran with; none: nothing sent
    } cases[] = {
        {"flag 0 on a reader not authenticated", false, 800, 0, {}, TW_OK, 800},
        {"no ACK", false, 800, 0, silent, TW_ERR_TIMEOUT, 800},
        {"ACK without reply", false, 900, 0, noReply, TW_ERR_TIMEOUT, 900},
        {"flag 1 needs authentication", false, 800, 1, {}, TW_ERR_FAILED, {}},
        {"only the flag's low byte counts (1)", false, 800, 0x101, {}, TW_ERR_FAILED, {}},
        {"only the flag's low byte counts (0)", false, 800, 0x100, {}, TW_OK, 800},
        {"flag 2: busy check only", false, 800, 2, {}, TW_OK, 800},
        {"flag 1 authenticated", true, 800, 1, {}, TW_OK, 800},
        {"no end, flag 0", false, INT_MAX, 0, {}, TW_OK, INT_MAX},
        {"no end, flag 2: the busy check makes it 1000 ms", false, INT_MAX, 2, {}, TW_OK, 1000},
    };
    // Flag 1 demands authentication and fails with nothing sent on an unauthenticated reader; only
    // the flag's low byte counts, so 0x101 acts as 1 and 0x100 as 0. Flag 2 runs the busy check,
    // which turns an INT_MAX time-out into 1000 ms, while flag 0 waits with INT_MAX as given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.authenticated) {
            Authenticate(Channel::Plain);
        } else {
            Enter(Channel::Plain);
        }
        // Without a fault of its own the reply is held until the wait has pumped once.
        sim_.InjectFault(c.fault.value_or(sim::Fault{.command = 0x6C, .reply_after_cancel_ms = 0}));
        // A context time-out unlike every case's argument, so the pump can tell which one the wait
        // used and the end can check it came back.
        Context().Timeout = kOwn;
        std::optional<std::int32_t> inWait;
        platform::SetMessagePump([&] {
            // Records the time-out in force during the wait; it stays empty when nothing was sent
            // and no wait ran.
            inWait = Context().Timeout;
            // Releases the held reply once the command is out; a case's own fault holds nothing,
            // so its wait runs until the time-out.
            if (CommandCount() > 0) sim_.ReleaseHeldReply();
        });
        std::uint8_t response[256] = {};
        EXPECT_EQ(TwThruCommand2(c.timeout, response, command, c.flag), c.result);
        platform::SetMessagePump(nullptr);
        // The context's own time-out is back after every outcome, time-outs and refusals included.
        EXPECT_EQ(Context().Timeout, kOwn);
        EXPECT_EQ(inWait, c.inWait);
        EXPECT_EQ(CommandCount(), c.inWait ? 1u : 0u);
        if (c.result == TW_OK) {
            EXPECT_EQ(response[0], 3);
            EXPECT_EQ(response[1], 0x6D);
        }
        // Drops this case's fault before the next case injects its own.
        sim_.ClearFaults();
    }
}

// ---- the raw logs ----

struct RecvRecords {
    // Room for the largest record of each log, 301 raw and 264 sent bytes, plus 32 more; the 0xEE
    // fill shows any byte written past a record.
    std::uint8_t raw[301 + 32];
    std::uint8_t sent[264 + 32];
    RecvRecords() {
        std::memset(raw, 0xEE, sizeof raw);
        std::memset(sent, 0xEE, sizeof sent);
    }
};

// [n + 1][n bytes] below 254 bytes, [0xFF][(n + 3) mod 256][n bytes] from 254 on.
sim::Bytes LogRecord(const sim::Bytes& bytes) {
    // Below 254 bytes the one header byte n + 1 fits; from 254 on it becomes 0xFF and (n + 3) mod
    // 256, so 254 bytes give {0xFF, 1} and 299 give {0xFF, 46}. An empty log gives {1}.
    const std::size_t n = bytes.size();
    sim::Bytes header = n < 254 ? sim::Bytes{static_cast<std::uint8_t>(n + 1)}
                                : sim::Bytes{0xFF, static_cast<std::uint8_t>((n + 3) % 256)};
    return Cat({header, bytes});
}

// The record at `out` equals `expected`, and nothing after it up to `size` was written.
testing::AssertionResult RecordIs(const std::uint8_t* out, std::size_t size,
                                  const sim::Bytes& expected) {
    // Compares the first expected.size() bytes, then scans up to size for any byte other than the
    // 0xEE fill.
    const sim::Bytes got(out, out + expected.size());
    if (got != expected) return testing::AssertionFailure() << "record " << Hex(got);
    for (std::size_t i = expected.size(); i < size; ++i)
        if (out[i] != 0xEE) return testing::AssertionFailure() << "written at " << i;
    return testing::AssertionSuccess();
}

// TwGetRecvData copies the raw receive log and the sent-frame log as records and empties both; a
// second call then gives an empty raw record {1} and, for the sent log, the single byte 0.
TEST_P(ReaderControl, RecvDataCopiesBothLogsThenEmptiesThem) {
    for (Channel channel : {Channel::Plain, Channel::Sealed}) {
        SCOPED_TRACE(ChannelName(channel));
        Enter(channel);
        ASSERT_EQ(TwTurnOff(), TW_OK);
        // Waiting until the simulator has sent everything puts the whole ACK and reply in the raw
        // log before it is read.
        ASSERT_TRUE(sim_.WaitOutputIdle(std::chrono::seconds(1)));
        // What the reader sent back: its ACK, then the reply frame.
        const sim::Bytes reply =
            channel == Channel::Plain ? sim::BuildFrame({0x55}) : sim::Bytes{};
        const sim::Bytes frame = LastCommand().bytes;
        RecvRecords first;
        ASSERT_EQ(TwGetRecvData(first.raw, first.sent), TW_OK);
        EXPECT_TRUE(RecordIs(first.sent, sizeof first.sent, LogRecord(frame)));
        // RF off, {2, 0x54}, travels as an 8-byte frame in plain, giving header 9; sealed, its
        // frame is 24 bytes, giving 25.
        EXPECT_EQ(first.sent[0], channel == Channel::Plain ? 9 : 25);
        if (channel == Channel::Plain) {
            EXPECT_TRUE(RecordIs(first.raw, sizeof first.raw,
                                 LogRecord(Cat({sim::kAckFrame, reply}))));
        } else {
            EXPECT_EQ(first.raw[0], 1 + 6 + 24);  // the ACK and a sealed reply of 17 data bytes
        }

        RecvRecords second;
        ASSERT_EQ(TwGetRecvData(second.raw, second.sent), TW_OK);
        EXPECT_TRUE(RecordIs(second.raw, sizeof second.raw, {1}));
        EXPECT_TRUE(RecordIs(second.sent, sizeof second.sent, {0}));
    }
}

// Each total n is the 6-byte ACK, n - 14 garbage bytes and the 8-byte reply, crossing the header
// boundary: 253 gives header 254, 254 gives {0xFF, 1}, 255 {0xFF, 2} and 299 {0xFF, 46}. Each
// TwGetRecvData empties the logs, so every pass starts from empty ones.
TEST_P(ReaderControl, RawLogRecordForms) {
    // The ACK, garbage before the reply's preamble, the 8-byte reply to RF off.
    for (std::size_t n : {253u, 254u, 255u, 299u}) {
        SCOPED_TRACE(testing::Message() << n << " bytes received");
        const sim::Bytes garbage(n - 6 - 8, 0x55);
        sim_.InjectFault({.command = 0x54, .garbage = garbage});
        ASSERT_EQ(TwTurnOff(), TW_OK);
        RecvRecords out;
        ASSERT_EQ(TwGetRecvData(out.raw, out.sent), TW_OK);
        const sim::Bytes expected = LogRecord(Cat({sim::kAckFrame, garbage, sim::BuildFrame({0x55})}));
        EXPECT_TRUE(RecordIs(out.raw, sizeof out.raw, expected));
        if (n == 254) { EXPECT_EQ(sim::Bytes(out.raw, out.raw + 2), (sim::Bytes{0xFF, 1})); }
    }

    // One chunk of 300 bytes fills the log whole; the record holds 299 of them.
    sim::Bytes chunk(300, 0x55);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(0x20 + i % 64);
    // 300 bytes pushed straight into the context's receiver exceed what a record holds; the record
    // keeps the first 299 under header {0xFF, 46}. The values cycle through 64, so a shifted or
    // reordered copy would not match.
    FeedReceiver(Context(), chunk.data(), static_cast<std::uint32_t>(chunk.size()));
    RecvRecords out;
    ASSERT_EQ(TwGetRecvData(out.raw, out.sent), TW_OK);
    EXPECT_TRUE(RecordIs(out.raw, sizeof out.raw,
                         LogRecord(sim::Bytes(chunk.begin(), chunk.begin() + 299))));
}

// A command of L bytes goes out as L + 6: 247 gives 253, the last with a one-byte header; 248
// gives 254, the first with {0xFF, 1}; and 255, the most a length byte allows, gives 261 with
// {0xFF, 8}.
TEST_P(ReaderControl, SentRecordForms) {
    // A command of L bytes travels as a frame of L + 6 bytes.
    for (std::size_t length : {247u, 248u, 255u}) {
        SCOPED_TRACE(testing::Message() << "command of " << length << " bytes");
        std::uint8_t command[256] = {};
        command[0] = static_cast<std::uint8_t>(length);
        command[1] = 0x6C;
        for (std::size_t i = 2; i < length; ++i) command[i] = static_cast<std::uint8_t>(i);
        std::uint8_t response[256];
        // Flag 0 needs no authentication, so the fixture's default session sends it.
        ASSERT_EQ(TwThruCommand2(2000, response, command, 0), TW_OK);
        const sim::Bytes frame = LastCommand().bytes;
        ASSERT_EQ(frame.size(), length + 6);
        RecvRecords out;
        ASSERT_EQ(TwGetRecvData(out.raw, out.sent), TW_OK);
        EXPECT_TRUE(RecordIs(out.sent, sizeof out.sent, LogRecord(frame)));
    }
}

// ---- stubs and the closed library ----

TEST_P(ReaderControl, StubsAndTheClosedLibrary) {
    // The parameter calls fail while TwDebugWrite and TwCancel succeed, and none of the four sends
    // anything.
    EXPECT_EQ(TwGetParameter(1, 2, 3), TW_ERR_FAILED);
    EXPECT_EQ(TwSetParameter(1, 2, 3), TW_ERR_FAILED);
    EXPECT_EQ(TwDebugWrite(5), TW_OK);
    EXPECT_EQ(TwCancel(), TW_OK);
    EXPECT_EQ(CommandCount(), 0u);

    // After TwClose every listed call, TwCancel and TwDebugWrite included, reports
    // TW_ERR_NOT_OPEN.
    TwClose();
    std::uint8_t bytes[320] = {};
    char text[320] = {};
    const std::uint8_t command[] = {2, 0x6C};
    const std::function<std::int32_t()> calls[] = {
        [] { return TwFChipInit(); },
        [] { return TwTurnOff(); },
        [] { return TwChangeBaudRate(1); },
        [] { return TwSetOutput(1, 1); },
        [&] { return TwGetSwitch(bytes); },
        [&] { return TwGetVersion(text); },
        [&] { return TwAttention(bytes); },
        [&] { return TwThruCommand(bytes, command); },
        [&] { return TwThruCommand2(100, bytes, command, 0); },
        [] { return TwCancel(); },
        [&] { return TwGetRecvData(bytes, bytes); },
        [] { return TwDebugWrite(0); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) EXPECT_EQ(calls[i](), TW_ERR_NOT_OPEN) << i;
    // The parameter calls still fail with TW_ERR_FAILED rather than TW_ERR_NOT_OPEN, so they give
    // the same result whether the library is open or not.
    EXPECT_EQ(TwGetParameter(0, 0, 0), TW_ERR_FAILED);
    EXPECT_EQ(TwSetParameter(0, 0, 0), TW_ERR_FAILED);
}

}  // namespace
