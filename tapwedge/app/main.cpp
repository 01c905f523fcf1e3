// Tapwedge: a tray program that types the cards presented at a contactless-card reader.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <exception>
#include <string>

#include "app/display_available.h"
#include "app/end_session_watcher.h"
#include "app/fonts.h"
#include "app/main_form.h"
#include "app/session_manager_loss.h"
#include "app/start_notices.h"
#include "app/tapwedge_application.h"
#include "app/ui_hooks.h"
#include "core/one_copy_lock.h"
#include "core/program_folder.h"
#include "core/settings_folder.h"
#include "platform/exception_handler.h"
#include "platform/key_injectors.h"
#include "platform/message_pump.h"

using namespace tapwedge;
using namespace tapwedge::app;

namespace {

// The signals that end the program, which the end-session watcher takes.
sigset_t EndSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&set, number);
    return set;
}

}  // namespace

int main(int argc, char** argv) {
    // An end signal that comes before the watcher below takes it waits for it (threads made
    // meanwhile keep it blocked), so that it too ends the program in order.
    const sigset_t endSignals = EndSignals();
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    // The lock comes first, before anything needs a display: every start of the user finds it
    // whatever its environment (core/one_copy_lock.h), and one without a display (ssh, cron) is
    // refused as well, where Qt would end the process.
    const SettingsFolderPlaces places = SettingsFolderPlaces::For(ProgramFolder());
    SettingsFolder settings = ChooseSettingsFolder(places);
    const platform::InstanceLockResult lock = LockOneCopy(settings);
    if (lock.State == platform::InstanceLock::Failed) {
        std::fprintf(stderr, "tapwedge: cannot take the single-instance lock: %s\n",
                     lock.Error.c_str());
        return -1;
    }
    const bool refused = lock.State == platform::InstanceLock::AlreadyRunning;
    if (refused) {
        std::fprintf(stderr, "tapwedge: すでに起動されています。 (another copy of Tapwedge runs)\n");
        // The box only where a display exists.
        if (!DisplayAvailable()) return -1;
    }

    // Before the application object, which connects to the session manager.
    SurviveSessionManagerLoss();
    TapwedgeApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Tapwedge"));
    // From the start: an end signal that comes early ends the program in order, not by default.
    // A box that is up (such as a start-up message) closes, so the program ends as soon as it
    // is free to.
    EndSessionWatcher endSession;
    QObject::connect(&endSession, &EndSessionWatcher::EndSessionRequested, &application,
                     &CloseModalWindows);
    pthread_sigmask(SIG_UNBLOCK, &endSignals, nullptr);
    if (refused) {
        // The running copy may be typing a card into the focused window: the box takes no key.
        ShowMessageLeavingKeyboard(QStringLiteral("すでに起動されています。"));
        return -1;
    }

    try {
        // No window is shown; dialogs closing must not end the program.
        QApplication::setQuitOnLastWindowClosed(false);
        // Also the current directory: card-parameter files are opened there by bare name.
        FillSettingsFolder(places, settings);
        const std::string settingsFolder = EnterSettingsFolder(settings);
        // Every wait of the reader library keeps the tray and the menu alive.
        platform::SetMessagePump([] { QCoreApplication::processEvents(); });
        InstallExceptionDisplay();
        InstallJapaneseUiFont();

        const platform::KeyInjectorChoice keys = platform::ChooseKeyInjector();
        TForm1 form(settingsFolder, keys.Injector.get());
        TellStartNotices(form, settings);
        QObject::connect(&endSession, &EndSessionWatcher::EndSessionRequested, &form,
                         &TForm1::WMEndSession);
        // Asked for while the form was being built (during its start-up message).
        if (endSession.Requested()) form.WMEndSession();
        // exit, not quit: quit sends the Quit event that stands for the session manager's Die.
        QObject::connect(&form, &TForm1::Closed, &application, [] { QCoreApplication::exit(0); },
                         Qt::QueuedConnection);
        if (!form.Closing()) QCoreApplication::exec();
        platform::SetMessagePump({});
    } catch (...) {
        platform::HandleException(nullptr, std::current_exception());
    }
    return 0;
}
