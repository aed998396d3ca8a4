// The segments a sender announced, until their receiver takes them or their time runs out.
#pragma once
#include <QString>

namespace qolt::channel {

// The sender's list of segments it has announced but the receiver may not have picked up yet.
// A receiver unlinks a segment as soon as it opens it; whatever is still named when the pickup
// time runs out, or when this process ends, is unlinked here so that no segment outlives the
// conversation. Sweeps run from a timer on the application's thread, whichever thread sent,
// armed again until the last deadline has passed; also at every new hand-off, and at exit.
class SharedMemoryHandoff {
public:
    static void Track(const QString& name);
    static void SweepExpired();
    static void UnlinkAll();

    // Unlinks this user's channel segments (under /dev/shm) whose sender has ended, and answers
    // how many; segments of running processes and of other users stay.
    static int RemoveSegmentsOfEndedProcesses();

    // Default 30 s. Tests shorten it.
    static void SetPickupTimeoutMs(int ms);
    static int PickupTimeoutMs();
};

// What processes of this user that ended without cleaning up left in shared memory and in the
// runtime folder (the documents' temporary folders): removed at the start of each program.
void RemoveLeftoversOfEndedProcesses();

} // namespace qolt::channel
