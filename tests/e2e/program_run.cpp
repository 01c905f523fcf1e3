// Before Xlib, whose macros (None) clash with the card-parameter names.
#include "program_files.h"
#include "program_run.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "xvfb_display.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the window manager maps a new window within seconds, asked again each second as a
// request made while it was starting may be lost.
bool MapsAWindow(Display* x) {
    // A 1x1 child of the root window serves only as a probe: once the window manager has handled
    // the map request, its map_state is no longer IsUnmapped.
    const Window probe = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    bool mapped = false;
    // There are up to ten rounds. Each sends the map request again and then polls every 20 ms for
    // about a second, so a request lost while openbox started is repeated rather than waited on
    // for the full ten seconds.
    for (auto end = Clock::now() + std::chrono::seconds(10); !mapped && Clock::now() < end;) {
        XMapWindow(x, probe);
        // XSync flushes the map request to the server before the polling starts.
        XSync(x, False);
        for (auto again = Clock::now() + std::chrono::seconds(1); !mapped && Clock::now() < again;) {
            XWindowAttributes attributes{};
            // A failed XGetWindowAttributes (zero return) counts as not mapped, so polling goes
            // on.
            mapped = XGetWindowAttributes(x, probe, &attributes) != 0 && attributes.map_state != IsUnmapped;
            if (!mapped) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The probe is destroyed and synced in every outcome, so it is gone before the program's
    // windows appear.
    XDestroyWindow(x, probe);
    XSync(x, False);
    return mapped;
}

// The characters of one --timestamps line of key-recorder: "<ns> <escaped chars>".
bool ParseKeyLine(const std::string& line, KeyEvent& event) {
    // The timestamp ends at the first space. A line without one is rejected, and Keys then drops
    // it.
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    event.at_ns = std::stoll(line.substr(0, space));
    event.chars.clear();
    for (std::size_t i = space + 1; i < line.size(); ++i) {
        // An ordinary character is kept as it stands, and so is a backslash that ends the line.
        if (line[i] != '\\' || i + 1 >= line.size()) {
            event.chars.push_back(line[i]);
            continue;
        }
        // The escapes are \t, \r, \n and \xHH, and any other escaped character stands for itself.
        // For example, "7 a\x41\\" gives at_ns 7 and chars "aA\".
        const char c = line[++i];
        if (c == 't') event.chars.push_back('\t');
        else if (c == 'r') event.chars.push_back('\r');
        else if (c == 'n') event.chars.push_back('\n');
        else if (c == 'x' && i + 2 < line.size()) {
            // "x41" pushes 'A', and i skips the two digits so the loop resumes after them.
            event.chars.push_back(static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16)));
            i += 2;
        } else event.chars.push_back(c);
    }
    return true;
}

// Makes folder for the user the program runs as (0: the caller), who alone may use it.
bool MakeOwnFolder(const std::string& folder, uid_t user) {
    // The error_code overloads do not throw. Each call resets ec, so it ends up holding the
    // permissions result, which also fails when the folder could not be made.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // owner_all replaces the whole mode, which leaves the folder at 0700.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    // chown runs only for a given user while running as root, and the group is set to the same
    // number as the user. Otherwise the result rests on the permissions call alone.
    return !ec && (user == 0 || geteuid() != 0 || chown(folder.c_str(), user, user) == 0);
}

}  // namespace

std::string ProgramPath() {
    const std::string path = TAPWEDGE_PROGRAM;
    // An empty result (file missing or not executable) is what the tests check before skipping.
    return access(path.c_str(), X_OK) == 0 ? path : "";
}

bool Eventually(int timeoutMs, const std::function<bool()>& done) {
    // done() is polled every 20 ms. After the deadline it is called once more, so a condition met
    // during the last sleep still counts, and a timeout of 0 or less calls it exactly once.
    for (const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs); Clock::now() < end;) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

ProgramRun::ProgramRun(const RunOptions& options) : options_(options) {
    display_ = std::make_unique<tapwedge_test::XvfbDisplay>("jp", options_.screen);
    if (!display_->Ok()) {
        error_ = display_->Error();
        return;
    }
    // Each Start step sets error_ itself on failure, and the chain stops at the first failure. The
    // tray must own its selection and the recorder must be ready before the program starts, so the
    // icon appears and the keys are caught.
    if ((options_.window_manager && !StartWindowManager()) || !StartTray() || !StartRecorder() ||
        !StartProgram())
        return;
    // LaunchProgram's "" on success leaves error_ empty.
    error_ = LaunchProgram();
}

ProgramRun::~ProgramRun() {
    // Members are reset roughly in the reverse order of starting. The control client goes before
    // the program, and the display goes last because the other X clients need it until they end.
    control_.reset();
    program_.reset();  // SIGTERM: the program closes the reader and ends
    sim_.reset();
    recorder_.reset();
    tray_.reset();
    window_manager_.reset();
    display_.reset();
}

bool ProgramRun::StartWindowManager() {
    rig::ChildProcess::Options options;
    // HOME points into the scratch folder, so openbox's own files stay out of the caller's home.
    options.environment = {{"DISPLAY", display_->Name()}, {"HOME", tmp_.Path()}};
    options.stderr_file = tmp_ / "openbox.err";
    window_manager_ = std::make_unique<rig::ChildProcess>(
        std::vector<std::string>{"openbox", "--sm-disable"}, options);
    // Managing once it announces itself on the root window.
    Display* x = XOpenDisplay(display_->Name().c_str());
    if (x == nullptr) {
        error_ = "cannot open the display";
        return false;
    }
    // Openbox announces itself by putting one WINDOW item in _NET_SUPPORTING_WM_CHECK on the root
    // window. This loop polls for that every 20 ms for up to ten seconds.
    const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
    bool managing = false;
    for (auto end = Clock::now() + std::chrono::seconds(10); !managing && Clock::now() < end;) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        managing = XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type,
                                      &format, &count, &after, &data) == Success &&
                   count == 1;
        // XGetWindowProperty can hand back a buffer even when count is 0, so data is freed on
        // every round.
        if (data != nullptr) XFree(data);
        if (!managing) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Openbox announces itself before its event loop runs, and a map request that comes in
    // between may be lost (a window of the program or the key recorder would never be shown).
    const bool mapping = managing && MapsAWindow(x);
    XCloseDisplay(x);
    // The two messages tell apart openbox never announcing itself and a manager that announced
    // itself but mapped no probe.
    if (!managing) error_ = "no window manager: openbox did not start (package openbox)";
    else if (!mapping) error_ = "the window manager maps no window";
    return mapping;
}

bool ProgramRun::StartTray() {
    rig::ChildProcess::Options options;
    options.environment = {{"DISPLAY", display_->Name()}};
    options.stderr_file = tmp_ / "trayer.err";
    tray_ = std::make_unique<rig::ChildProcess>(
        std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                                 "--height", "24", "--SetDockType", "true", "--expand", "true"},
        options);
    // The program shows its icon only once a tray owns the system tray selection.
    Display* x = XOpenDisplay(display_->Name().c_str());
    if (x == nullptr) {
        error_ = "cannot open the display";
        return false;
    }
    // This is the tray selection for screen 0, the only screen the Xvfb display is set up with
    // here.
    const Atom selection = XInternAtom(x, "_NET_SYSTEM_TRAY_S0", False);
    bool owned = false;
    for (auto end = Clock::now() + std::chrono::seconds(10); !owned && Clock::now() < end;) {
        // None here is Xlib's macro, which is why the program headers are included before Xlib.
        owned = XGetSelectionOwner(x, selection) != None;
        if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    XCloseDisplay(x);
    if (!owned) error_ = "no tray: trayer did not take the system tray (package trayer)";
    return owned;
}

bool ProgramRun::StartRecorder() {
    rig::ChildProcess::Options options;
    // Both streams are captured: stdout carries the timestamped key lines that Keys parses, and
    // stderr the readiness and focus messages.
    options.capture_stdout = true;
    options.capture_stderr = true;
    recorder_ = std::make_unique<rig::ChildProcess>(
        std::vector<std::string>{RIG_BIN_DIR "/key-recorder", "--display", display_->Name(), "--timestamps"},
        options);
    // The recorder gets up to 30 s to report readiness. On failure, whatever it wrote to stderr
    // goes into error_.
    if (!recorder_->WaitForStderr("key-recorder: ready", 30000)) {
        error_ = "the key recorder did not start: " + recorder_->Stderr();
        return false;
    }
    return true;
}

std::string ProgramRun::SettingsFolder() const {
    return AsIs() ? tmp_ / "home/.config/tapwedge" : ProgramFolder();
}

std::vector<std::string> ProgramRun::AsUser(std::vector<std::string> argv) const {
    // setpriv is used only when a user is given and the rig runs as root; otherwise the command
    // runs as the caller.
    if (options_.user == 0 || geteuid() != 0) return argv;
    const std::string id = std::to_string(options_.user);
    // For example, user 1000 and {"prog"} become {"setpriv", "--reuid=1000", "--regid=1000",
    // "--clear-groups", "--", "prog"}, so uid and gid are both switched and supplementary groups
    // are dropped.
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"});
    return argv;
}

bool ProgramRun::StartProgram() {
    const std::string program = AsIs() ? options_.program_file : ProgramPath();
    if (program.empty()) {
        error_ = "no program at " TAPWEDGE_PROGRAM;
        return false;
    }
    if (AsIs()) {
        if (access(program.c_str(), X_OK) != 0) {
            error_ = "no program at " + program;
            return false;
        }
        if (options_.link != Link::Com) {
            error_ = "a program run as it is is tried on a COM port only";
            return false;
        }
        // The user may pass through the scratch folder, and owns the home and runtime folders.
        std::filesystem::permissions(tmp_.Path(), std::filesystem::perms::others_exec,
                                     std::filesystem::perm_options::add);
        if (!MakeOwnFolder(tmp_ / "home", options_.user)) {
            error_ = "cannot make the home folder of the user";
            return false;
        }
    } else {
        // The program folder is the folder of the program file: a copy (not a link, which
        // /proc/self/exe would resolve) finds its libraries through its build run path.
        const std::string folder = ProgramFolder();
        std::filesystem::create_directories(folder);
        // copy_file with default options throws if the target exists. Restarts go through
        // LaunchProgram only, so the copy is made once per ProgramRun.
        std::filesystem::copy_file(program, folder + "/tapwedge");
        rig::ProgramSetup setup;
        setup.com_port = options_.link == Link::Com ? options_.com_port : 0;
        setup.iso15693 = true;
        setup.csv_file = "log.csv";
        setup.mutual_authentication = options_.mutual_authentication;
        setup.wait_time_ms = options_.wait_time_ms;
        if (options_.wrong_reader_keys) {
            TwAuthKeys keys{};
            // All four keys get one repeated byte, so Card.set carries keys the simulated reader
            // refuses, as wrong_reader_keys asks.
            for (std::uint8_t* key : {keys.Id, keys.Kar, keys.Kbr, keys.Kcr}) std::fill(key, key + 8, 0x5A);
            setup.reader_keys = keys;
        }
        if (const std::string error = rig::WriteProgramFiles(folder, setup); !error.empty()) {
            error_ = error;
            return false;
        }
    }
    // XDG_RUNTIME_DIR is set to this folder. It is owned by the program's user with mode 0700, as
    // Qt expects of a runtime folder.
    const std::string runtime = tmp_ / "run";
    if (!MakeOwnFolder(runtime, options_.user)) {
        error_ = "cannot make the runtime folder";
        return false;
    }

    // The options are kept in a member, so LaunchProgram and StartAnotherCopy reuse the same
    // environment for restarts and further copies.
    rig::ChildProcess::Options& options = program_options_;
    options.environment = {{"DISPLAY", display_->Name()},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"XDG_RUNTIME_DIR", runtime},
                           // No session bus: Qt's tray icon goes to the XEmbed tray of trayer.
                           {"DBUS_SESSION_BUS_ADDRESS", rig::kUnset},
                           {"SESSION_MANAGER", options_.session_manager.empty()
                                                   ? std::string(rig::kUnset)
                                                   : options_.session_manager}};
    // The as-is program gets the private home, with XDG_CONFIG_HOME and LD_LIBRARY_PATH unset. Its
    // settings then land in ~/.config/tapwedge, where SettingsFolder and the simulator look.
    if (AsIs()) {
        options.environment["HOME"] = tmp_ / "home";
        options.environment["XDG_CONFIG_HOME"] = rig::kUnset;
        options.environment["LD_LIBRARY_PATH"] = rig::kUnset;
    } else {
        options.environment["HOME"] = tmp_.Path();
        // For the copied program, its config folder here is where StartComSimulator writes the
        // ports file.
        options.environment["XDG_CONFIG_HOME"] = tmp_ / "config";
    }
    // In a sanitizer build the program ends clean but for what the system's D-Bus library keeps.
    const char* lsan = getenv("LSAN_OPTIONS");
    // The caller's LSAN_OPTIONS is extended, with ':' only when it is non-empty. For example,
    // "detect_leaks=1" becomes "detect_leaks=1:suppressions=…", and unset gives just
    // "suppressions=…".
    options.environment["LSAN_OPTIONS"] = std::string(lsan ? lsan : "") + (lsan && *lsan ? ":" : "") +
                                          "suppressions=" TAPWEDGE_LSAN_SUPPRESSIONS;
    options.stderr_file = tmp_ / "program.err";
    options.directory = AsIs() ? tmp_ / "home" : ProgramFolder();
    if (options_.link == Link::Com) {
        // A program run as it is makes its settings folder first.
        if (!AsIs()) StartComSimulator();
    } else {
        // Over USB the simulator is loaded into the program itself, the fake D2XX library is found
        // through LD_LIBRARY_PATH, and the control socket path goes in through the environment.
        options.environment["LD_PRELOAD"] = RIG_LIB_DIR "/libreader_sim_preload.so";
        options.environment["LD_LIBRARY_PATH"] = FAKE_D2XX_DIR;
        options.environment["TAPWEDGE_SIM_CONTROL"] = SimSocket();
        // A sanitizer build's runtime would rather come first; the preloaded library is built
        // with the same sanitizer.
        const char* asan = getenv("ASAN_OPTIONS");
        options.environment["ASAN_OPTIONS"] =
            std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
    }
    return true;
}

void ProgramRun::StartComSimulator() {
    // The ports path must match where the program looks: its settings folder, or
    // XDG_CONFIG_HOME/tapwedge for the copy.
    const std::string ports = AsIs() ? SettingsFolder() + "/ports" : tmp_ / "config/tapwedge/ports";
    rig::ChildProcess::Options simOptions;
    simOptions.stdout_file = tmp_ / "reader-sim.out";
    simOptions.stderr_file = tmp_ / "reader-sim.err";
    sim_ = std::make_unique<rig::ChildProcess>(
        AsUser({RIG_BIN_DIR "/reader-sim", "--com", std::to_string(options_.com_port), "--ports", ports,
                "--control", SimSocket()}),
        simOptions);
}

// Starts the program; the simulator with the standard cards is ready when it returns "".
std::string ProgramRun::LaunchProgram() {
    const std::string program = AsIs() ? options_.program_file : ProgramFolder() + "/tapwedge";
    program_ = std::make_unique<rig::ChildProcess>(AsUser({program}), program_options_);
    // An as-is COM run has no simulator yet. It waits up to 15 s for Card.set in the settings
    // folder, then starts the simulator.
    if (AsIs() && !sim_) {
        if (!rig::WaitForFile(SettingsFolder() + "/Card.set", 15000))
            return "the program made no settings folder with a Card.set: " + ProgramErrors();
        StartComSimulator();
    }
    // Over USB the simulator lives in the program's process: each start brings a new one.
    const bool newSimulator = !control_ || options_.link == Link::Usb;
    if (newSimulator) control_ = std::make_unique<rig::ControlClient>(SimSocket(), 15000);
    if (!program_->Started() || !control_->Connected())
        return "the program or the simulator did not start: " + ProgramErrors();
    // This is a COM restart: the simulator still holds its cards, so none are added again.
    if (!newSimulator) return "";
    // rfind with position 0 checks only for an "ok" prefix.
    if (const std::string reply = Command("add standard"); reply.rfind("ok", 0) != 0)
        return "the simulator does not answer: " + reply;
    // The latency command's reply is not checked.
    if (options_.reply_latency_ms > 0) Command("latency " + std::to_string(options_.reply_latency_ms));
    return "";
}

int ProgramRun::StopProgram() {
    // Over USB the socket belongs to the program's process, so the client is dropped before the
    // program ends.
    if (options_.link == Link::Usb) control_.reset();
    // -1 means the program was never launched.
    return program_ ? program_->Stop() : -1;
}

std::string ProgramRun::StartProgramAgain() {
    // It refuses while a copy runs, since LaunchProgram replaces program_.
    if (ProgramRunning()) return "the program still runs";
    return LaunchProgram();
}

std::unique_ptr<rig::ChildProcess> ProgramRun::StartAnotherCopy() const {
    rig::ChildProcess::Options options = program_options_;
    // Standard error goes to a pipe instead of program.err, so the running copy's log stays its
    // own.
    options.stderr_file.clear();
    options.capture_stderr = true;
    const std::string program = AsIs() ? options_.program_file : ProgramFolder() + "/tapwedge";
    return std::make_unique<rig::ChildProcess>(AsUser({program}), options);
}

bool ProgramRun::RecorderHoldsFocus(bool hold) {
    if (!recorder_ || !recorder_->Running()) return false;
    // SIGUSR2 asks the recorder to hold the focus and SIGUSR1 to release it. The counter in the
    // expected line stops an earlier message from matching; the second call, for example, waits
    // for "key-recorder: focus held (2)".
    kill(recorder_->Pid(), hold ? SIGUSR2 : SIGUSR1);
    const std::string answer = std::string("key-recorder: focus ") + (hold ? "held" : "released") + " (" +
                               std::to_string(++recorder_focus_changes_) + ")";
    return recorder_->WaitForStderr(answer, 5000);
}

std::string ProgramRun::Command(const std::string& line) {
    if (!control_) return "no reply";
    // A missing reply within 15 s becomes "no reply", which no caller mistakes for an "ok" prefix.
    return control_->Send(line, 15000).value_or("no reply");
}

bool ProgramRun::WaitReady(int timeoutMs) {
    for (auto end = Clock::now() + std::chrono::milliseconds(timeoutMs); Clock::now() < end;) {
        // status is polled every 50 ms until its reply contains " authenticated=1".
        if (Command("status").find(" authenticated=1") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::vector<KeyEvent> ProgramRun::Keys(std::size_t chars, int timeoutMs) {
    std::vector<KeyEvent> events;
    std::size_t count = 0;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Only complete lines are taken from recorded_. A partial line, and any lines after the
        // requested count, stay buffered for the next call, and unparseable lines are dropped.
        for (std::size_t eol; count < chars && (eol = recorded_.find('\n')) != std::string::npos;) {
            KeyEvent event;
            if (ParseKeyLine(recorded_.substr(0, eol), event)) {
                // count adds up characters, not events, and one event may carry several, so the
                // result can exceed chars.
                count += event.chars.size();
                events.push_back(event);
            }
            recorded_.erase(0, eol + 1);
        }
        if (count >= chars) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // The read waits at most the time left. An empty read ends the loop, and the events
        // gathered so far are returned.
        const std::string more = recorder_->ReadStdout(static_cast<int>(left));
        if (more.empty()) break;
        recorded_ += more;
    }
    return events;
}

std::string ProgramRun::Typed(std::size_t chars, int timeoutMs) {
    std::string text;
    for (const KeyEvent& e : Keys(chars, timeoutMs)) text += e.chars;
    return text;
}

std::string ProgramRun::CsvText() const {
    std::ifstream in(SettingsFolder() + "/log.csv", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string ProgramRun::NewCsvText() {
    std::ifstream in(SettingsFolder() + "/log.csv", std::ios::binary);
    // The file's size is taken first, and only the tail past csv_read_ is read.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // A missing file fails the stream. It returns "", as does a file that has not grown or has
    // shrunk.
    if (!in || size <= csv_read_) return "";
    std::string text(static_cast<std::size_t>(size - csv_read_), '\0');
    in.seekg(csv_read_);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // The text is trimmed to what was actually read, so csv_read_ advances only by the bytes
    // returned.
    text.resize(static_cast<std::size_t>(in.gcount()));
    csv_read_ += static_cast<std::streamoff>(text.size());
    return text;
}

std::string ProgramRun::DisplayName() const { return display_ ? display_->Name() : ""; }

std::string ProgramRun::RecorderState() {
    recorder_->WaitForStderr("\n\n", 0);  // takes in whatever has come
    return std::string(recorder_->Running() ? "running" : "ended") + ": " + recorder_->Stderr();
}

std::string ProgramRun::ProgramErrors() const {
    // Only launches through program_options_ write here; StartAnotherCopy's stderr goes to its
    // pipe instead.
    std::ifstream in(tmp_ / "program.err");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace e2e
