// Whether this process's server listens, for the commands that need it.
#pragma once

namespace cv {

// Whether this process's server listens, so that a family editor can reach it. Without it the
// cross-process commands could only start an editor that has nobody to talk to.
class CrossProcessChannelState {
public:
    // The add-in's initialisation, with what Listen answered: a failure is told to the user,
    // with its reason, once per failed initialisation.
    static void ReportInitialisation(bool listening);
    // For a command that needs the channel: true when the server listens; otherwise the user is
    // told why the command cannot run, and false.
    static bool CheckForCommand();
};

} // namespace cv
