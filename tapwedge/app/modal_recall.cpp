#include "app/modal_recall.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

#include "app/window_manager_requests.h"

namespace tapwedge::app {
namespace {

void BringBack(QWidget* window) {
    if (window->isMinimized()) window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    // A window on another virtual desktop is unmapped there; the window manager shows it once it
    // is on the user's desktop and is asked to activate it.
    const bool moved = BringToCurrentDesktop(window);
    const QWindow* handle = window->windowHandle();
    if (moved || (handle != nullptr && !handle->isExposed() && !window->isMinimized())) {
        AskWindowManagerToActivate(window);
    }
}

}  // namespace

bool BringBackModalWindows() {
    QWidget* top = QApplication::activeModalWidget();
    if (top == nullptr) return false;
    // A box above a dialog: the dialog comes back below it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != top && window->isVisible() && window->isModal()) BringBack(window);
    }
    BringBack(top);
    top->activateWindow();
    return true;
}

}  // namespace tapwedge::app
