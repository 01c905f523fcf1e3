// The tray menu and the program's boxes as a user meets them while cards come: a click on the
// tray icon while a card is typed slowly leaves the card's keys to the focused window and opens
// the menu after them, and the box of a second start takes none of them; keys that the reader refuses are
// told in one box, after which the user can reach the menu to mend them while the program keeps
// trying, and a click that brought that box back opens no menu after it; a settings dialog out
// of sight comes back with a click on the tray icon.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "desktop_user.h"
#include "program_run.h"
#include "standard_outputs.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWaitMs = 10000;

bool Ok(const std::string& reply) { return reply.rfind("ok", 0) == 0; }

// Presents the card; its first typed character once it comes ("" when none does).
std::string StartCard(ProgramRun& run, const CardOutput& card) {
    if (!Ok(run.Command(std::string("present ") + card.card))) return "";
    return run.Typed(1, kWindowWaitMs);
}

class MenuAndBoxes : public testing::Test {
protected:
    void SetUp() override {
        if (ProgramPath().empty())
            GTEST_SKIP() << "the program is not built (" TAPWEDGE_PROGRAM "): nothing to run end to end";
    }

    // Until the program has authenticated itself to the reader, with the key recorder letting the
    // focus go (a window may take it).
    static void WaitReadyWithTheFocusFree(ProgramRun& run) {
        ASSERT_EQ(run.Error(), "");
        ASSERT_TRUE(run.WaitReady(30000)) << "the program never authenticated: " << run.ProgramErrors();
        ASSERT_TRUE(run.RecorderHoldsFocus(false)) << run.RecorderState();
    }
};

TEST_F(MenuAndBoxes, ATrayClickWhileACardIsTypedOpensTheMenuOnlyAfterTheCard) {
    RunOptions options;
    options.wait_time_ms = 100;
    ProgramRun run(options);
    ASSERT_EQ(run.Error(), "");
    ASSERT_TRUE(run.WaitReady(30000)) << "the program never authenticated: " << run.ProgramErrors();
    DesktopUser user(run.DisplayName());
    ASSERT_EQ(user.Error(), "");

    const CardOutput& card = kStandardOutputs[kFelicaOutput];
    const std::string expected = card.typed;
    std::string typed = StartCard(run, card);
    ASSERT_FALSE(typed.empty()) << "the card was not typed";
    // The menu has no title of its own: its window is named after the program.
    const DesktopUser::WindowId menu = user.OpenTrayMenu("tapwedge", "Tapwedge", 20000);
    typed += run.Typed(expected.size() - typed.size(), kWindowWaitMs);
    EXPECT_NE(menu, 0u) << "the menu never opened; " << user.Screen();
    EXPECT_EQ(typed, expected);
    EXPECT_EQ(run.Typed(1, 500), "");
    EXPECT_EQ(run.CsvText(), card.line);
    if (menu != 0) {
        EXPECT_TRUE(user.Press({"Escape"}));
        EXPECT_TRUE(user.WaitUntilClosed(menu, kWindowWaitMs));
    }
    EXPECT_TRUE(run.ProgramRunning()) << run.ProgramErrors();
}

TEST_F(MenuAndBoxes, RefusedReaderKeysAreToldOnceAndTheMenuStaysWithinReach) {
    RunOptions options;
    options.wrong_reader_keys = true;
    ProgramRun run(options);
    ASSERT_EQ(run.Error(), "");
    ASSERT_TRUE(run.RecorderHoldsFocus(false)) << run.RecorderState();
    DesktopUser user(run.DisplayName());
    ASSERT_EQ(user.Error(), "");

    const DesktopUser::WindowId box = user.WaitForBox("Tapwedge", 30000);
    ASSERT_NE(box, 0u) << "no message: " << user.Screen() << "; " << run.ProgramErrors();
    ASSERT_TRUE(user.Focus(box, kWindowWaitMs));
    ASSERT_TRUE(user.Press({"Return"}));
    ASSERT_TRUE(user.WaitUntilClosed(box, kWindowWaitMs));

    const auto quietUntil = Clock::now() + std::chrono::seconds(10);
    const DesktopUser::WindowId menu = user.OpenTrayMenu("tapwedge", "Tapwedge", kWindowWaitMs);
    EXPECT_NE(menu, 0u) << "the menu did not open; " << user.Screen();
    if (menu != 0) {
        EXPECT_TRUE(user.Press({"Escape"}));
        EXPECT_TRUE(user.WaitUntilClosed(menu, kWindowWaitMs));
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(quietUntil - Clock::now());
    EXPECT_EQ(user.WaitForBox("Tapwedge", static_cast<int>(left.count())), 0u) << "the message came back";
    EXPECT_NE(run.Command("status").find(" authenticated=0"), std::string::npos);
    EXPECT_TRUE(run.ProgramRunning()) << run.ProgramErrors();
}

// A second start while a card is typed slowly is refused ("すでに起動されています。" in a box and on
// standard error, exit status 255) without taking the keyboard, under a window manager (which
// focuses a new window unless told not to) and without one (where the program sets the focus
// itself): the whole card goes into the window being typed into, and none of its keys answers
// the box, which waits for the user.
TEST_F(MenuAndBoxes, ASecondStartWhileACardIsTypedLeavesTheCardWhole) {
    for (const bool windowManager : {true, false}) {
        SCOPED_TRACE(windowManager ? "under openbox" : "without a window manager");
        RunOptions options;
        options.wait_time_ms = 150;
        options.window_manager = windowManager;
        ProgramRun run(options);
        // The text window keeps the focus only as long as nobody takes it.
        ASSERT_NO_FATAL_FAILURE(WaitReadyWithTheFocusFree(run));
        DesktopUser user(run.DisplayName());
        ASSERT_EQ(user.Error(), "");

        const CardOutput& card = kStandardOutputs[kFelicaOutput];
        const std::string expected = card.typed;
        std::string typed = StartCard(run, card);
        ASSERT_FALSE(typed.empty()) << "the card was not typed";
        const std::unique_ptr<rig::ChildProcess> second = run.StartAnotherCopy();
        ASSERT_TRUE(second->Started());
        const DesktopUser::WindowId box = user.WaitForBox("Tapwedge", kWindowWaitMs);
        EXPECT_NE(box, 0u) << "no box; " << user.Screen();
        typed += run.Typed(expected.size() - typed.size(), kWindowWaitMs);
        EXPECT_EQ(typed, expected) << user.Screen();
        EXPECT_TRUE(second->WaitForStderr("tapwedge: すでに起動されています。", kWindowWaitMs)) << second->Stderr();
        EXPECT_TRUE(second->Running()) << "the card's keys answered the box";

        // The user reads the box and answers it.
        if (box != 0) {
            ASSERT_TRUE(user.Focus(box, kWindowWaitMs));
            ASSERT_TRUE(user.Press({"Return"}));
            EXPECT_TRUE(user.WaitUntilClosed(box, kWindowWaitMs)) << user.Screen();
        }
        Eventually(kWindowWaitMs, [&] { return !second->Running(); });
        EXPECT_EQ(second->Stop(), 255);
        EXPECT_TRUE(Eventually(kWindowWaitMs, [&] { return run.CsvText() == card.line; })) << run.CsvText();
        EXPECT_TRUE(run.ProgramRunning()) << run.ProgramErrors();
    }
}

// The commands the simulated reader has received so far, or -1 when it does not say.
long ReaderCommands(ProgramRun& run) {
    const std::string counts = run.Command("counts");
    const std::size_t at = counts.find(" commands=");
    return at == std::string::npos ? -1 : std::stol(counts.substr(at + 10));
}

// "認証エラー" comes in a box inside a polling tick. A click on the tray icon while it is open
// brings it to the front and is used up by that: once the box is closed, no menu opens by itself
// and polling goes on (the program tries the reader again).
TEST_F(MenuAndBoxes, AClickThatBroughtBackATicksBoxOpensNoMenuAfterIt) {
    RunOptions options;
    options.wrong_reader_keys = true;
    options.window_manager = true;
    ProgramRun run(options);
    ASSERT_EQ(run.Error(), "");
    ASSERT_TRUE(run.RecorderHoldsFocus(false)) << run.RecorderState();
    DesktopUser user(run.DisplayName());
    ASSERT_EQ(user.Error(), "");

    const DesktopUser::WindowId box = user.WaitForBox("Tapwedge", 30000);
    ASSERT_NE(box, 0u) << "no message: " << user.Screen() << "; " << run.ProgramErrors();
    ASSERT_TRUE(user.Focus(box, kWindowWaitMs));
    ASSERT_TRUE(user.ClickTrayIcon("tapwedge", kWindowWaitMs));
    ASSERT_TRUE(user.Press({"Return"}));
    ASSERT_TRUE(user.WaitUntilClosed(box, kWindowWaitMs)) << user.Screen();

    const long before = ReaderCommands(run);
    ASSERT_GE(before, 0);
    EXPECT_TRUE(Eventually(kWindowWaitMs, [&] { return ReaderCommands(run) > before; }))
        << "polling stays paused; " << user.Screen();
    EXPECT_EQ(user.WaitForWindow("Tapwedge", 0), 0u) << "a menu opened after the box";
    EXPECT_TRUE(run.ProgramRunning()) << run.ProgramErrors();
}

// Under a window manager that draws a minimise box on every dialog it is let to (openbox), the
// settings dialog "設定フォーム" offers none and cannot be minimised. Out of sight all the same
// (hidden with the whole desktop, or left on another virtual desktop the user switched away
// from), a click on the tray icon (the panel is on every desktop) brings it back with the
// keyboard to the desktop the user looks at and opens no menu above it; once it is closed
// polling goes on. A dialog the user pinned to every desktop stays pinned.
TEST_F(MenuAndBoxes, ASettingsDialogOutOfSightComesBackWithATrayClick) {
    enum class Away { HiddenWithTheDesktop, OnAnotherDesktop, PinnedToEveryDesktop };
    for (const Away away : {Away::HiddenWithTheDesktop, Away::OnAnotherDesktop, Away::PinnedToEveryDesktop}) {
        SCOPED_TRACE(away == Away::HiddenWithTheDesktop ? "hidden with the desktop"
                     : away == Away::OnAnotherDesktop   ? "on another desktop"
                                                        : "pinned to every desktop");
        RunOptions options;
        options.window_manager = true;
        options.screen = "1280x800x24";  // the dialog fits, as on a desk
        ProgramRun run(options);
        ASSERT_NO_FATAL_FAILURE(WaitReadyWithTheFocusFree(run));
        DesktopUser user(run.DisplayName());
        ASSERT_EQ(user.Error(), "");

        const DesktopUser::WindowId menu = user.OpenTrayMenu("tapwedge", "Tapwedge", kWindowWaitMs);
        ASSERT_NE(menu, 0u) << "no tray icon or no menu; " << user.Screen();
        ASSERT_TRUE(user.Focus(menu, kWindowWaitMs)) << user.Screen();
        ASSERT_TRUE(user.Press({"Down", "Return"}));  // "出力設定"
        const DesktopUser::WindowId dialog = user.WaitForFocusedWindow("設定フォーム", kWindowWaitMs);
        ASSERT_NE(dialog, 0u) << user.Screen() << "; " << run.ProgramErrors();
        EXPECT_FALSE(user.Offers(dialog, "_NET_WM_ACTION_MINIMIZE"));
        EXPECT_FALSE(user.Offers(dialog, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
        // Minimised without a box (the window manager refuses).
        EXPECT_FALSE(user.Minimise(dialog, 500)) << "minimised";

        if (away == Away::HiddenWithTheDesktop) {
            ASSERT_TRUE(user.ShowDesktop(dialog, kWindowWaitMs)) << user.Screen();
        } else if (away == Away::OnAnotherDesktop) {
            ASSERT_TRUE(user.SwitchDesktop(1, kWindowWaitMs)) << "no second desktop";  // wmctrl -s 1
            ASSERT_TRUE(user.WaitUntilClosed(dialog, kWindowWaitMs)) << "shown on every desktop";
        } else {
            ASSERT_TRUE(user.PinToEveryDesktop(dialog, kWindowWaitMs)) << user.Screen();
        }
        ASSERT_TRUE(user.ClickTrayIcon("tapwedge", kWindowWaitMs));
        if (away == Away::PinnedToEveryDesktop) {
            // The click is handled within seconds; taking the pin would show by then.
            EXPECT_FALSE(Eventually(2000, [&] { return !user.OnEveryDesktop(dialog); })) << "unpinned";
        }
        EXPECT_TRUE(user.WaitUntilShown(dialog, kWindowWaitMs)) << "the dialog stays away; " << user.Screen();
        EXPECT_NE(user.WaitForFocusedWindow("設定フォーム", kWindowWaitMs), 0u) << user.Screen();
        EXPECT_EQ(user.WaitForWindow("Tapwedge", 500), 0u) << "a menu opened above the dialog";

        ASSERT_TRUE(user.Focus(dialog, kWindowWaitMs));
        ASSERT_TRUE(user.Press({"Escape"}));
        ASSERT_TRUE(user.WaitUntilClosed(dialog, kWindowWaitMs)) << user.Screen();
        if (away == Away::HiddenWithTheDesktop) user.EndShowDesktop();
        // Polling goes on: the next card is logged (the key recorder may be out of sight).
        const CardOutput& card = kStandardOutputs[kFelicaOutput];
        ASSERT_TRUE(Ok(run.Command(std::string("present ") + card.card)));
        EXPECT_TRUE(Eventually(kWindowWaitMs, [&] { return run.CsvText() == card.line; })) << run.CsvText();
        EXPECT_TRUE(run.ProgramRunning()) << run.ProgramErrors();
    }
}

}  // namespace
}  // namespace e2e
