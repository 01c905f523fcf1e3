#include "app/box_leaving_keyboard.h"

#include <QAbstractButton>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>

namespace tapwedge::app {

// Qt activates a modal window as it maps it (a message box is modal from the start): the box runs
// as a window of its own, mapped without activation, in a loop of its own until it is answered.
// It takes the keyboard when the user clicks into it, as any window does.
int ExecLeavingKeyboard(QMessageBox& box) {
    box.setModal(false);
    box.setAttribute(Qt::WA_ShowWithoutActivating);
    QEventLoop answered;
    QObject::connect(&box, &QDialog::finished, &answered, &QEventLoop::quit);
    box.show();
    // Shown without activation, the box has no focused button: the default one takes the keys
    // that come once the box has the keyboard, whenever the toolkit learns of it.
    QAbstractButton* answer = box.defaultButton();
    if (answer == nullptr && !box.buttons().isEmpty()) answer = box.buttons().constFirst();
    if (answer != nullptr) answer->setFocus(Qt::OtherFocusReason);
    answered.exec();
    return box.result();
}

}  // namespace tapwedge::app
