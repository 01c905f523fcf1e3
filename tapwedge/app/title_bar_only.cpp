/*
 * Gives a dialog a title bar without buttons and, under Openbox, also declares its window a menu
 * besides a dialog. ShowTitleBarOnly sets the window flags and attaches a filter that the dialog
 * owns. On each Show the filter asks which window manager runs and, if it names itself Openbox,
 * replaces the window's type property.
 */
#include "app/title_bar_only.h"

#include <QDialog>
#include <QEvent>

#include "app/x11_properties.h"

namespace tapwedge::app {
namespace {

// The window manager's name, as it announces it (EWMH _NET_SUPPORTING_WM_CHECK).
bool WindowManagerIsOpenbox(Display* display) {
    // Only the first window listed is asked for its name; when none is listed, the manager does
    // not count as Openbox.
    const std::vector<unsigned long> check =
        PropertyItems(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW, 1);
    if (check.empty()) return false;
    return PropertyText(display, check.front(), "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False)) ==
           "Openbox";
}

class TitleBarOnly : public QObject {
public:
    explicit TitleBarOnly(QDialog* dialog) : QObject(dialog), dialog_(dialog) {}

protected:
    // Show comes after the native window exists and before it is mapped, when the window manager
    // reads its type.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show) DeclareTornOffMenu();
        return false;
    }

private:
    void DeclareTornOffMenu() {
        Display* display = X11Display();
        if (display == nullptr || !WindowManagerIsOpenbox(display)) return;
        // EWMH reads the types in order of preference: the menu type comes first, and the dialog
        // type is the fallback.
        const Atom types[] = {XInternAtom(display, "_NET_WM_WINDOW_TYPE_MENU", False),
                              XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False)};
        XChangeProperty(display, static_cast<Window>(dialog_->winId()),
                        XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(types), 2);
        XFlush(display);
    }

    QDialog* dialog_;
};

}  // namespace

void ShowTitleBarOnly(QDialog* dialog) {
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->installEventFilter(new TitleBarOnly(dialog));
}

}  // namespace tapwedge::app
