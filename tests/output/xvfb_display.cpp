/*
 * Starts a private Xvfb server for tests, learns its display number through a pipe handed to it as
 * descriptor 3, and sets its keyboard layout with setxkbmap. XKeyRecorder then opens that display,
 * maps and focuses a small window, and turns the key presses it receives into text with
 * XLookupString. Both constructors report failure through state (error_, or a null display_)
 * instead of throwing. Receive and NextKey wait on the X connection with deadlines, and HoldFocus
 * makes Handle take the focus back whenever it is moved away. The focus-error handler is installed
 * once per process and chains to the handler it replaced.
 */
#include "xvfb_display.h"

#include <X11/XKBlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

extern char** environ;

namespace tapwedge_test {
namespace {

// Takes the arguments by value so that data() yields writable char pointers into strings that
// outlive the call; argv[0] is looked up on PATH and the child inherits this process's
// environment. Returns -1 when the spawn fails, else the child's pid.
pid_t Spawn(std::vector<std::string> args, const posix_spawn_file_actions_t* actions) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// A window manager reparents a window as it maps it: until the frame is shown the window is not
// viewable, and setting the focus on it fails (BadMatch), which is an answer, not a reason to end.
XErrorHandler otherErrors = nullptr;
// Any other error goes to the saved handler; with none saved, returning 0 ignores it as well.
int IgnoreFocusErrors(Display* display, XErrorEvent* error) {
    if (error->request_code == X_SetInputFocus) return 0;
    return otherErrors != nullptr ? otherErrors(display, error) : 0;
}

// Retries waitpid while it is interrupted by a signal. Returns the child's exit code, or -1 when
// waitpid fails or the child ended by a signal (as Xvfb does after SIGTERM).
int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

XvfbDisplay::XvfbDisplay(const char* layout, const char* screen) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe failed";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // The child's write end becomes descriptor 3, the one that -displayfd 3 names; the read end is
    // closed in the child.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // -noreset: the server must keep the layout when its last client leaves.
    server_ = Spawn({"Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", screen},
                    &actions);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, a server that exits without writing gives end-of-file,
    // and the read loop ends at once instead of waiting out the poll.
    close(fds[1]);
    if (server_ < 0) {
        close(fds[0]);
        error_ = "cannot start Xvfb (package xvfb)";
        return;
    }
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reads until a newline arrives, with each poll waiting at most 10 s for more bytes. For
    // example, Xvfb writes "1\n", so number is "1\n" and name_ becomes ":1".
    while (number.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
        char buf[16];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // server_ stays set on this path, so the destructor still stops the server.
    if (number.find('\n') == std::string::npos) {
        error_ = "Xvfb did not report its display";
        return;
    }
    name_ = ":" + number.substr(0, number.find('\n'));
    // The layout counts as set only when setxkbmap exits with 0.
    const pid_t setxkbmap = Spawn({"setxkbmap", "-display", name_, layout}, nullptr);
    if (setxkbmap < 0 || WaitExit(setxkbmap) != 0)
        error_ = std::string("setxkbmap ") + layout + " failed (package x11-xkb-utils)";
}

// Only a server that was spawned is signalled; waiting for it reaps the child.
XvfbDisplay::~XvfbDisplay() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        WaitExit(server_);
    }
}

// When the display cannot be opened, display_ stays null and nothing else is set up. The mask asks
// for key presses, MapNotify (waited for below) and the FocusOut events Handle reacts to; events
// that arrive before MapNotify are discarded.
XKeyRecorder::XKeyRecorder(const std::string& display) {
    display_ = XOpenDisplay(display.c_str());
    if (!display_) return;
    const Window root = DefaultRootWindow(display_);
    const Window window = XCreateSimpleWindow(display_, root, 0, 0, 100, 100, 0, 0, 0);
    XSelectInput(display_, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    XMapWindow(display_, window);
    for (XEvent e;;) {
        XNextEvent(display_, &e);
        if (e.type == MapNotify) break;
    }
    if (otherErrors == nullptr) otherErrors = XSetErrorHandler(IgnoreFocusErrors);
    // Focused once it is viewable (under a window manager, once its frame is shown).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Retries every 10 ms for up to 10 s until the server reports the window as focused. XSync
    // lets any BadMatch arrive, and be ignored, before the query. When time runs out, the
    // constructor returns with window_ set but without the focus.
    for (Window focus = 0; focus != window && std::chrono::steady_clock::now() < end;) {
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
        int revert = 0;
        XGetInputFocus(display_, &focus, &revert);
        if (focus != window) usleep(10000);
    }
    window_ = window;
}

XKeyRecorder::~XKeyRecorder() {
    if (display_) XCloseDisplay(display_);
}

void XKeyRecorder::SetNumLock(bool on) {
    // The mask is the modifier that the current layout binds to Num_Lock. Locking with that mask
    // as the affected bits, and the mask or 0 as the values, sets or clears only that bit.
    const unsigned mask = XkbKeysymToModifiers(display_, XK_Num_Lock);
    XkbLockModifiers(display_, XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(display_, False);
}

bool XKeyRecorder::NumLockOn() {
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    return (state.locked_mods & XkbKeysymToModifiers(display_, XK_Num_Lock)) != 0;
}

void XKeyRecorder::HoldFocus(bool hold) {
    hold_focus_ = hold;
    if (hold) XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
}

// NotifyNormal leaves out focus changes caused by grabs. XFlush sends the request without waiting
// for a reply.
void XKeyRecorder::Handle(XEvent& e, std::string& text) {
    if (e.type == FocusOut && e.xfocus.mode == NotifyNormal && hold_focus_) {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XFlush(display_);
        return;
    }
    if (e.type != KeyPress) return;
    char buf[16];
    KeySym keysym = NoSymbol;
    // Keys that produce no text, such as Shift, give n == 0 and add nothing.
    const int n = XLookupString(&e.xkey, buf, sizeof buf, &keysym, nullptr);
    if (n > 0) text.append(buf, static_cast<std::size_t>(n));
}

void XKeyRecorder::Drain(std::string& text) {
    while (XPending(display_) > 0) {
        XEvent e;
        XNextEvent(display_, &e);
        Handle(e, text);
    }
}

// Returns true with the text of the first key press that yields characters. Returns false on
// timeout, a poll error, an error or hang-up on the X connection, or any activity on wakeFd. A
// negative timeoutMs waits without limit.
bool XKeyRecorder::NextKey(std::string& chars, int timeoutMs, int wakeFd) {
    chars.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Events that Xlib has already buffered do not show up as readable on the socket, so they
        // are handled before each poll.
        while (XPending(display_) > 0) {
            XEvent e;
            XNextEvent(display_, &e);
            Handle(e, chars);
            if (!chars.empty()) return true;
        }
        int wait = -1;
        if (timeoutMs >= 0) {
            // Rounding up keeps a remaining 0.3 ms as a 1 ms wait, so the loop does not spin with
            // a zero timeout.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait = static_cast<int>(left.count());
        }
        pollfd p[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int r = poll(p, wakeFd >= 0 ? 2 : 1, wait);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0 && (p[0].revents & (POLLERR | POLLHUP))) return false;
        if (r > 0 && wakeFd >= 0 && p[1].revents != 0) return false;
    }
}

// Collects characters until there are at least count or timeoutMs has passed, polling 10 ms at a
// time; the result may exceed count.
std::string XKeyRecorder::Receive(std::size_t count, int timeoutMs) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (text.size() < count && std::chrono::steady_clock::now() < deadline) {
        Drain(text);
        if (text.size() >= count) break;
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, 10);
    }
    // The round trip brings in every event the server has already sent, and the last Drain
    // collects them.
    XSync(display_, False);
    Drain(text);
    return text;
}

}  // namespace tapwedge_test
