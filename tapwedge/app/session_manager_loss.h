#pragma once
// A session manager that goes away (killed, crashed, restarted) is no end of the session: only
// its Die and the end signals end the program. libICE's default handler of a lost connection
// ends the process at once, in the middle of a card being typed; the program's own handler
// closes the lost connection and lets the program go on without a session manager.
namespace tapwedge::app {

// Installs the handler. Called before the application object is made, which connects to the
// session manager.
void SurviveSessionManagerLoss();

}  // namespace tapwedge::app
