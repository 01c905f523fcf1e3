#include "app/box_leaving_keyboard.h"

#include <QEventLoop>
#include <QMessageBox>

namespace tapwedge::app {

// Qt activates a modal window as it maps it (a message box is modal from the start): the box runs
// as a window of its own, mapped without activation, in a loop of its own until it is answered.
// The window manager gives it the focus when the user clicks into it, as to any window.
int ExecLeavingKeyboard(QMessageBox& box) {
    box.setModal(false);
    box.setAttribute(Qt::WA_ShowWithoutActivating);
    QEventLoop answered;
    QObject::connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
    box.show();
    answered.exec();
    return box.result();
}

}  // namespace tapwedge::app
