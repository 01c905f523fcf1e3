#pragma once
// A message box that leaves the keyboard where it is: the window being typed into (where the
// running copy may be typing a card) keeps the focus while the box is shown.
class QMessageBox;

namespace tapwedge::app {

// Shows the box without activating it and waits for its answer, as QMessageBox::exec would; the
// box takes the focus only once the user clicks into it. Its result (the button).
int ExecLeavingKeyboard(QMessageBox& box);

}  // namespace tapwedge::app
