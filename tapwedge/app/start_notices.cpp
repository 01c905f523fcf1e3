/*
 * Turns the settings folder's unreadable presets into failure texts and, when there are any,
 * writes the error line to standard error and shows a tray warning.
 */
#include "app/start_notices.h"

#include <cstdio>

#include "app/main_form.h"
#include "app/tasktray_icon.h"
#include "core/unreadable_preset_notice.h"

namespace tapwedge::app {

void TellStartNotices(TForm1& form, const SettingsFolder& settings) {
    const std::optional<FailureTexts> told = UnreadablePresetTexts(settings.UnreadablePresets);
    if (!told) return;
    std::fprintf(stderr, "tapwedge: %s\n", told->ErrorLine.c_str());
    // Without a tray icon, only the error line is left.
    if (form.TrayIcon) {
        form.TrayIcon->ShowTrayMessage(QString::fromStdString(told->Title),
                                       QString::fromStdString(told->Message));
    }
}

}  // namespace tapwedge::app
