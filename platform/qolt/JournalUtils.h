// qolt::JournalUtils: whether this run replays a journal.
#pragma once

namespace qolt {

// Journal replay: the host runs a recorded session again (tests and support). The flag comes
// from the host's command line (--replay) or from CORVID_JOURNAL_REPLAY=1.
class JournalUtils {
public:
    static bool IsInReplay();
    static void SetInReplay(bool inReplay);
};

} // namespace qolt
