// Reader authentication and the sealed channel against the reader simulator, over USB and COM.
#include <atomic>
#include <cstring>
#include <functional>

#include "reader_session.h"
#include "link_layer.h"
#include "reader_context.h"

namespace {

using Authentication = ReaderSession;
// Each helper reads the library's live context through ContextPtr on every call, so it reflects
// the state left by the export just called.
READER_SESSION_SUITE(Authentication);

bool Authenticated() { return ContextPtr.load()->Authenticated.load() != 0; }
bool Encrypted() { return ContextPtr.load()->Encrypted != 0; }
// The host counter is read little-endian from the first two bytes of the session block: bytes 05
// 00 give 5, and FF FF give 65535. Shift binds tighter than |, so block[1] is shifted before the
// bytes are joined.
std::uint16_t HostCounter() {
    const auto* block = ContextPtr.load()->SessionBlock;
    return static_cast<std::uint16_t>(block[0] | block[1] << 8);
}

// Mode 0 ends in a sealed session and mode 1 in a plain one. Status 16 still authenticates, but
// the call returns TW_ERR_AUTH_STATUS. In every case the host counter starts at 1, and the
// simulator's own view of the session must agree.
TEST_P(Authentication, MutualInBothModesSetsFlagsCounterAndTheReadersSession) {
    struct Case {
        int mode;
        std::uint8_t status;
        std::int32_t result;
        bool encrypted;
    } cases[] = {
        {0, 0, TW_OK, true},
        {1, 0, TW_OK, false},
        {0, 16, TW_ERR_AUTH_STATUS, true},  // accepted, with its note
    };
    const TwAuthKeys keys = Keys();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " status " << int{c.status});
        // The reset comes before each case so that the flags and session key of the previous case
        // cannot satisfy this case's checks.
        ASSERT_EQ(TwReset(), TW_OK);
        sim_.SetMutualAuthStatus(c.status);
        // The record is cleared after the reset so that commands holds only this case's two
        // authentication exchanges.
        sim_.ClearRecord();
        EXPECT_EQ(TwAuthentication(&keys, c.mode), c.result);
        EXPECT_TRUE(Authenticated());
        EXPECT_EQ(Encrypted(), c.encrypted);
        EXPECT_EQ(HostCounter(), 1);
        EXPECT_EQ(sim_.Session().encrypted, c.encrypted);
        const auto commands = sim_.Commands();
        ASSERT_EQ(commands.size(), 2u);
        // The second command carries one byte more than the first; that extra byte, at index 17,
        // is the requested mode checked below.
        EXPECT_EQ(commands[0].data.size(), 17u);  // [0x70][ID][3DES(Rh)]
        EXPECT_EQ(commands[1].data.size(), 18u);  // [0x72][ID][3DES(Rr)][mode]
        // The authentication exchanges themselves always travel unsealed, whatever the mode.
        EXPECT_FALSE(commands[0].sealed || commands[1].sealed);
        EXPECT_EQ(commands[1].data[17], c.mode);
        // The session key is the reader's random.
        const auto key = sim_.Session().session_key;
        // The library's SessionKey must hold the same bytes as the key the simulator reports for
        // the session.
        EXPECT_TRUE(std::equal(key.begin(), key.end(), ContextPtr.load()->SessionKey));
    }
}

// Each failure runs twice: once from a reset, and once from TwSetAuthenticationStatus. A failed
// attempt must leave the prior Authenticated flag as it was and never turn encryption on. Both
// wrong-key cases surface as TW_ERR_READER_NOT_GENUINE.
TEST_P(Authentication, MutualFailuresLeaveTheFlags) {
    const TwAuthKeys good = Keys();
    TwAuthKeys wrongReaderKey = good;
    // Flipping one bit of one key byte is enough to break that side of the exchange.
    wrongReaderKey.Kcr[0] ^= 0x40;  // the reader's answer no longer decrypts to our random
    TwAuthKeys wrongHostKey = good;
    wrongHostKey.Kar[3] ^= 0x40;    // the reader cannot read our random: refuses the answer
    struct Case {
        const char* name;
        const TwAuthKeys* keys;
        std::function<void(sim::ReaderSim&)> script;
        std::int32_t result;
    } cases[] = {
        {"reader not genuine", &wrongReaderKey, [](sim::ReaderSim&) {}, TW_ERR_READER_NOT_GENUINE},
        {"host answer refused", &wrongHostKey, [](sim::ReaderSim&) {}, TW_ERR_READER_NOT_GENUINE},
        {"refused status", &good, [](sim::ReaderSim& s) { s.SetMutualAuthStatus(5); },
         TW_ERR_AUTH_REFUSED},
        {"short first reply", &good,
         [](sim::ReaderSim& s) { s.QueueReply(0x70, {0x71, 1, 2, 3, 4, 5, 6, 7, 8}); },
         TW_ERR_SHORT_REPLY},
        {"wrong first reply", &good,
         [](sim::ReaderSim& s) { s.QueueReply(0x70, sim::Bytes(17, 0x55)); }, TW_ERR_BAD_REPLY},
        {"rejected", &good, [](sim::ReaderSim& s) { s.QueueReply(0x70, {0x7F}); },
         TW_ERR_READER_REJECTED},
        {"short second reply", &good, [](sim::ReaderSim& s) { s.QueueReply(0x72, {0x73}); },
         TW_ERR_SHORT_REPLY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool startAuthenticated : {false, true}) {
            SCOPED_TRACE(startAuthenticated);
            // Status 0 is restored before every run, because the "refused status" script sets 5
            // and the simulator would otherwise keep it for the runs after.
            sim_.SetMutualAuthStatus(0);
            if (startAuthenticated) {
                ASSERT_EQ(TwSetAuthenticationStatus(), TW_OK);
            } else {
                ASSERT_EQ(TwReset(), TW_OK);
            }
            // The script alters the simulator only after the reset or status call, so that setup
            // is not disturbed.
            c.script(sim_);
            EXPECT_EQ(TwAuthentication(c.keys, 0), c.result);
            EXPECT_EQ(Authenticated(), startAuthenticated);
            EXPECT_FALSE(Encrypted());
            // Any reply queued and left unused is dropped, so it cannot answer an exchange in the
            // next run.
            sim_.ClearReply(0x70);
            sim_.ClearReply(0x72);
        }
    }
}

// After the first half alone the flag stays clear. The second half with mode 0 then yields an
// encrypted session that the next command uses.
TEST_P(Authentication, HalvesRunSeparately) {
    const TwAuthKeys keys = Keys();
    ASSERT_EQ(TwAuthentication1(&keys), TW_OK);
    EXPECT_FALSE(Authenticated());
    ASSERT_EQ(TwAuthentication2(&keys, 0), TW_OK);
    EXPECT_TRUE(Authenticated() && Encrypted());
    EXPECT_EQ(TwTurnOff(), TW_OK);  // sealed under the session key of the first half
    EXPECT_TRUE(LastCommand().sealed);
}

// The session block and key are copied before the call and compared after it: password
// authentication must not change the counter or the session key, whatever its result. The 33-byte
// command goes out in every case, including when the reader reports the password disabled.
TEST_P(Authentication, PasswordWithEachStatus) {
    const TwAuthKeys good = Keys();
    TwAuthKeys wrong = good;
    // A single bit flipped in Kbr makes the reader refuse.
    wrong.Kbr[0] ^= 1;
    struct Case {
        const char* name;
        const TwAuthKeys* keys;
        bool disabled;
        std::int32_t result;
    } cases[] = {
        {"accepted", &good, false, TW_OK},
        {"wrong keys", &wrong, false, TW_ERR_AUTH_REFUSED},
        {"disabled", &good, true, TW_ERR_PASSWORD_DISABLED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(TwReset(), TW_OK);
        std::uint8_t blockBefore[8], keyBefore[8];
        std::memcpy(blockBefore, ContextPtr.load()->SessionBlock, 8);
        std::memcpy(keyBefore, ContextPtr.load()->SessionKey, 8);
        sim_.SetPasswordDisabled(c.disabled);
        sim_.ClearRecord();
        EXPECT_EQ(TwPWAuthentication(c.keys), c.result);
        EXPECT_EQ(Authenticated(), c.result == TW_OK);
        EXPECT_FALSE(Encrypted());
        EXPECT_EQ(LastCommand().data.size(), 33u);
        EXPECT_EQ(std::memcmp(blockBefore, ContextPtr.load()->SessionBlock, 8), 0);
        EXPECT_EQ(std::memcmp(keyBefore, ContextPtr.load()->SessionKey, 8), 0);
    }
}

// Each sealed exchange moves the host counter on by 2. TwTurnOff goes out with 1, TwChangeBaudRate
// with 3, and 5 is left for the next command. The sealed frame grows from 17 to 25 bytes when the
// plain command grows from 2 to 3 bytes.
TEST_P(Authentication, SealedFramesAndTheCounter) {
    AuthenticateEncrypted();
    ASSERT_EQ(TwTurnOff(), TW_OK);  // [2][0x54]
    EXPECT_TRUE(LastCommand().sealed);
    EXPECT_EQ(LastCommand().data.size(), 17u);
    EXPECT_EQ(LastCommand().counter, 1);
    ASSERT_EQ(TwChangeBaudRate(3), TW_OK);  // [3][0x68][3]
    EXPECT_EQ(LastCommand().data.size(), 25u);
    EXPECT_EQ(LastCommand().counter, 3);
    EXPECT_EQ(HostCounter(), 5);

    // The counter wraps from 65535 to 1.
    ContextPtr.load()->SessionBlock[0] = 0xFF;
    // With the counter at 65535, the command is sent with 65535 and 65535 + 2 wraps modulo 65536
    // to 1. That is the value the following command uses.
    ContextPtr.load()->SessionBlock[1] = 0xFF;
    ASSERT_EQ(TwTurnOff(), TW_OK);
    EXPECT_EQ(LastCommand().counter, 65535);
    EXPECT_EQ(HostCounter(), 1);
    ASSERT_EQ(TwTurnOff(), TW_OK);
    EXPECT_EQ(LastCommand().counter, 1);
}

// Lengths 1, 235 and 255 must fail with TW_ERR_PARAM before anything reaches the reader. The
// command count stays the same, and the session stays encrypted.
TEST_P(Authentication, CommandsThatCannotBeSealedAreRefusedBeforeSending) {
    AuthenticateEncrypted();
    std::uint8_t response[256];
    for (int length : {1, 235, 255}) {
        SCOPED_TRACE(length);
        std::uint8_t command[256] = {};
        // The first byte is the command's length byte and the second its code. The rest stays
        // zero.
        command[0] = static_cast<std::uint8_t>(length);
        command[1] = 0x40;
        const std::size_t before = CommandCount();
        EXPECT_EQ(TwThruCommand(response, command), TW_ERR_PARAM);
        EXPECT_EQ(CommandCount(), before);
    }
    EXPECT_TRUE(Encrypted());
}

// A plain error reply to a sealed command clears both flags. The simulator's session is ended and
// its authentication requirement lifted, so the next TwTurnOff can be accepted as a plain command.
TEST_P(Authentication, PlainErrorReplyEndsTheSessionAndTheNextCommandGoesPlain) {
    AuthenticateEncrypted();
    sim_.InjectFault({.command = 0x54, .plain_error_reply = true});
    EXPECT_EQ(TwTurnOff(), TW_ERR_PLAIN_REPLY);
    EXPECT_FALSE(Authenticated() || Encrypted());
    sim_.EndSession();
    sim_.SetRequireAuthentication(false);
    EXPECT_EQ(TwTurnOff(), TW_OK);
    EXPECT_FALSE(LastCommand().sealed);
}

TEST_P(Authentication, BadMacEndsTheSession) {
    AuthenticateEncrypted();
    sim_.InjectFault({.command = 0x54, .bad_mac = true});
    EXPECT_EQ(TwTurnOff(), TW_ERR_MAC);
    EXPECT_FALSE(Authenticated() || Encrypted());
}

// A sequence error keeps the session, and the counter is not consumed: the retry goes out with the
// same counter 1 and succeeds.
TEST_P(Authentication, WrongCounterKeepsTheSessionAndReusesTheCounter) {
    AuthenticateEncrypted();
    sim_.InjectFault({.command = 0x54, .wrong_counter = true});
    EXPECT_EQ(TwTurnOff(), TW_ERR_SEQUENCE);
    EXPECT_TRUE(Authenticated() && Encrypted());
    EXPECT_EQ(LastCommand().counter, 1);
    EXPECT_EQ(TwTurnOff(), TW_OK);
    EXPECT_EQ(LastCommand().counter, 1);
}

// A reset in a sealed session is itself sealed and clears both flags. The flags are cleared only
// when the reset's exchange completes: with no reply it times out, and with a 0x7F reply it is
// rejected. In both cases Authenticated stays set.
TEST_P(Authentication, ResetSealedThenPlain) {
    AuthenticateEncrypted();
    EXPECT_EQ(TwReset(), TW_OK);
    EXPECT_TRUE(LastCommand().sealed);
    EXPECT_EQ(LastCommand().data.size(), 17u);
    EXPECT_FALSE(Authenticated() || Encrypted());
    EXPECT_EQ(TwReset(), TW_OK);
    EXPECT_FALSE(LastCommand().sealed);
    sim_.InjectFault({.command = 0x74, .no_reply = true});
    // The flag is set without a session so that its survival past the failed reset can be seen.
    ASSERT_EQ(TwSetAuthenticationStatus(), TW_OK);
    EXPECT_EQ(TwReset(), TW_ERR_TIMEOUT);
    EXPECT_TRUE(Authenticated());
    sim_.QueueReply(0x74, {0x7F});
    EXPECT_EQ(TwReset(), TW_ERR_READER_REJECTED) << "the exchange worked; its reply is judged";
    EXPECT_TRUE(Authenticated());
}

// A cancel from inside the wait (a message handler) with the reply held until the cancel: the
// counter moves on by 2 only when that late reply verifies. The clock stands still from the
// cancel until the late reply is in, so that the cancel's pause for it cannot end first on a
// slow machine.
TEST_P(Authentication, CancelWithLateReplyAdvancesTheCounterOnlyWhenItVerifies) {
    // Each pass authenticates afresh. With a good MAC the late reply is verified and the counter
    // goes from 1 to 3. With a bad MAC it stays at 1. In both passes the session flag stays on.
    for (bool badMac : {false, true}) {
        SCOPED_TRACE(badMac);
        AuthenticateEncrypted();
        // A value of 0 lets the simulator send the held reply as soon as the cancel arrives.
        sim_.InjectFault({.command = 0x54, .bad_mac = badMac, .reply_after_cancel_ms = 0});
        card_rig::JumpClock clock;
        std::atomic<bool> cancelled{false};
        platform::SetMessagePump([&] {
            // exchange returns false only on the pump's first call, so each pass freezes and
            // cancels exactly once. Later calls only wait for RxState to show a complete reply
            // before thawing.
            if (!cancelled.exchange(true)) {
                card_rig::JumpClock::Freeze();
                TwCancel();
            } else if (ContextPtr.load()->RxState.load() == kRxComplete) {
                card_rig::JumpClock::Thaw();
            }
        });
        EXPECT_EQ(TwTurnOff(), TW_ERR_CANCELLED);
        // The pump is removed at once, so that the commands below do not run the handler.
        platform::SetMessagePump(nullptr);
        EXPECT_EQ(HostCounter(), badMac ? 1 : 3);
        EXPECT_TRUE(Encrypted()) << "a late reply never ends the session";
        // (The simulator ends its own session with the bad MAC, so only a verified one is
        // followed by a sealed exchange.)
        if (!badMac) {
            ASSERT_EQ(TwTurnOff(), TW_OK);
            // The next sealed command takes up the counter that the verified late reply left.
            EXPECT_EQ(LastCommand().counter, 3);
        }
    }
}

// After TwClose each authentication export, and TwReset, must return TW_ERR_NOT_OPEN.
TEST_P(Authentication, ExportsNeedAnOpenLibrary) {
    TwClose();
    const TwAuthKeys keys = Keys();
    EXPECT_EQ(TwAuthentication(&keys, 0), TW_ERR_NOT_OPEN);
    EXPECT_EQ(TwAuthentication1(&keys), TW_ERR_NOT_OPEN);
    EXPECT_EQ(TwAuthentication2(&keys, 0), TW_ERR_NOT_OPEN);
    EXPECT_EQ(TwPWAuthentication(&keys), TW_ERR_NOT_OPEN);
    EXPECT_EQ(TwReset(), TW_ERR_NOT_OPEN);
    EXPECT_EQ(TwSetAuthenticationStatus(), TW_ERR_NOT_OPEN);
}

}  // namespace
