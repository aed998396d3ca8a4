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

    // Default 30 s. Tests shorten it.
    static void SetPickupTimeoutMs(int ms);
    static int PickupTimeoutMs();
};

} // namespace qolt::channel
