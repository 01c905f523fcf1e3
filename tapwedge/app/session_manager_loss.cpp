#include "app/session_manager_loss.h"

#include <X11/ICE/ICElib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace tapwedge::app {
namespace {

// A descriptor that never becomes readable, made at installation: the handler needs no new one.
int quietDescriptor = -1;

// Qt keeps its connection object and reads it whenever its socket is readable, and a socket
// whose peer has gone stays readable: every read would come back here. So the socket is closed
// by putting the quiet descriptor under its number (closing the number would leave Qt reading
// whatever file is opened next under it). The connection stays with Qt, which writes nothing
// more to it (libICE writes nothing on a connection that failed) and closes it at the end.
void ForgetLostConnection(IceConn connection) {
    const int socket = IceConnectionNumber(connection);
    if (socket >= 0 && quietDescriptor >= 0) {
        while (dup3(quietDescriptor, socket, O_CLOEXEC) < 0 && errno == EINTR) {
        }
    }
    std::fprintf(stderr, "tapwedge: the session manager is gone; Tapwedge goes on without it\n");
}

}  // namespace

void SurviveSessionManagerLoss() {
    if (quietDescriptor < 0) quietDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // An answer written to a manager that has just gone (a checkpoint's SaveYourselfDone) would
    // end the process by SIGPIPE; ignored, the write fails and the handler below takes it.
    signal(SIGPIPE, SIG_IGN);
    IceSetIOErrorHandler(ForgetLostConnection);
}

}  // namespace tapwedge::app
