// The end of the desktop session as the program meets it, against the rig's session manager: a
// checkpoint ("Save session") is no end, the program goes on typing cards; a logout (SaveYourself
// with shutdown, then Die) ends it in order, with exit status 0; a session manager that goes away
// without a word is no end either.
#include <X11/SM/SM.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "process_usage.h"
#include "program_run.h"
#include "session_manager.h"
#include "standard_outputs.h"

namespace e2e {
namespace {

constexpr int kWaitMs = 10000;

bool Ok(const std::string& reply) { return reply.rfind("ok", 0) == 0; }

// Presents the card and takes it away again; true when its text was typed whole.
bool Typed(ProgramRun& run, const CardOutput& card) {
    if (!Ok(run.Command(std::string("present ") + card.card))) return false;
    const std::string typed = run.Typed(std::string(card.typed).size(), kWaitMs);
    return Ok(run.Command(std::string("remove ") + card.card)) && typed == card.typed;
}

// How often `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(SessionEnd, ACheckpointIsNoEndALogoutEndsTheProgram) {
    if (ProgramPath().empty())
        GTEST_SKIP() << "the program is not built (" TAPWEDGE_PROGRAM "): nothing to run end to end";
    rig::SessionManager manager;
    ASSERT_EQ(manager.Error(), "");
    RunOptions options;
    options.session_manager = manager.Address();
    ProgramRun run(options);
    ASSERT_EQ(run.Error(), "");
    ASSERT_TRUE(run.WaitReady(30000)) << "the program never authenticated: " << run.ProgramErrors();
    ASSERT_TRUE(manager.WaitForClients(1, kWaitMs)) << "the program did not register with the session manager";

    const CardOutput& card = kStandardOutputs[kFelicaOutput];
    ASSERT_TRUE(manager.SaveYourself(false, kWaitMs)) << "no answer to the checkpoint";
    EXPECT_TRUE(Typed(run, card)) << run.ProgramErrors();
    EXPECT_TRUE(run.ProgramRunning());
    EXPECT_EQ(manager.Clients(), 1);
    // Started with the desktop by its autostart entry, not by the session: a session restored at
    // the next login must not start a second copy, which would only say "すでに起動されています。".
    EXPECT_EQ(manager.RestartStyleHint(), SmRestartNever);

    ASSERT_TRUE(manager.SaveYourself(true, kWaitMs)) << "no answer to the logout's SaveYourself";
    EXPECT_TRUE(run.ProgramRunning()) << "ended before the session manager said Die";
    EXPECT_TRUE(manager.Die(kWaitMs));
    ASSERT_TRUE(Eventually(kWaitMs, [&] { return !run.ProgramRunning(); })) << "the program outlived the session";
    EXPECT_EQ(run.StopProgram(), 0) << run.ProgramErrors();
    EXPECT_EQ(run.CsvText(), card.line);
}

// A session manager that is killed, crashes or is restarted says no Die: nobody asked the program
// to end. It goes on polling and typing (a card being typed stays whole and is logged), says once
// on standard error that the session manager is gone, and still ends in order on SIGTERM.
TEST(SessionEnd, ASessionManagerThatGoesAwayIsNoEnd) {
    if (ProgramPath().empty())
        GTEST_SKIP() << "the program is not built (" TAPWEDGE_PROGRAM "): nothing to run end to end";
    struct Case {
        const char* when;
        bool duringCard;
        bool afterCheckpointRequest;  // the program's answer goes to a manager that is gone
    };
    for (const Case& c : {Case{"while the program waits for a card", false, false},
                          Case{"while a card is typed", true, false},
                          Case{"as it asks for a checkpoint", false, true}}) {
        SCOPED_TRACE(c.when);
        rig::SessionManager manager;
        ASSERT_EQ(manager.Error(), "");
        RunOptions options;
        options.session_manager = manager.Address();
        options.wait_time_ms = 100;  // a card takes seconds to type
        ProgramRun run(options);
        ASSERT_EQ(run.Error(), "");
        ASSERT_TRUE(run.WaitReady(30000)) << "the program never authenticated: " << run.ProgramErrors();
        ASSERT_TRUE(manager.WaitForClients(1, kWaitMs)) << "the program did not register with the session manager";

        const CardOutput& card = kStandardOutputs[kFelicaOutput];
        std::string lines;
        if (c.duringCard) {
            ASSERT_TRUE(Ok(run.Command(std::string("present ") + card.card)));
            std::string typed = run.Typed(1, kWaitMs);
            ASSERT_FALSE(typed.empty()) << "the card was not typed";
            ASSERT_TRUE(manager.Vanish(kWaitMs));
            typed += run.Typed(std::strlen(card.typed) - typed.size(), kWaitMs);
            EXPECT_EQ(typed, card.typed) << run.ProgramErrors();
            ASSERT_TRUE(Ok(run.Command(std::string("remove ") + card.card)));
            lines += card.line;
        } else if (c.afterCheckpointRequest) {
            ASSERT_TRUE(manager.VanishAfterSaveYourself(kWaitMs));
        } else {
            ASSERT_TRUE(manager.Vanish(kWaitMs));
        }
        const CardOutput& next = kStandardOutputs[kMifareOutput];
        EXPECT_TRUE(Typed(run, next)) << "no card typed after the session manager went away; " << run.ProgramErrors();
        lines += next.line;
        EXPECT_TRUE(Eventually(kWaitMs, [&] { return run.CsvText() == lines; })) << run.CsvText();
        EXPECT_TRUE(run.ProgramRunning());
        EXPECT_EQ(Occurrences(run.ProgramErrors(), "the session manager is gone"), 1) << run.ProgramErrors();
        // Nothing keeps reading the lost connection: the program idles, far below one core.
        const double cpuBefore = ProcessCpuSeconds(run.ProgramPid());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        EXPECT_LT(ProcessCpuSeconds(run.ProgramPid()) - cpuBefore, 1.0) << "CPU seconds in two seconds";
        EXPECT_EQ(run.StopProgram(), 0) << run.ProgramErrors();
    }
}

}  // namespace
}  // namespace e2e
