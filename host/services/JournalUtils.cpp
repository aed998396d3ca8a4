// qolt::JournalUtils: whether this run replays a journal.
#include "qolt/JournalUtils.h"

#include <QtGlobal>
#include <atomic>

namespace qolt {

namespace {
std::atomic<int> g_replay{-1}; // -1: not decided yet, read from the environment
}

bool JournalUtils::IsInReplay()
{
    int v = g_replay.load();
    if (v < 0) {
        v = qEnvironmentVariableIntValue("CORVID_JOURNAL_REPLAY") == 1 ? 1 : 0;
        g_replay.store(v);
    }
    return v == 1;
}

void JournalUtils::SetInReplay(bool inReplay)
{
    g_replay.store(inReplay ? 1 : 0);
}

} // namespace qolt
