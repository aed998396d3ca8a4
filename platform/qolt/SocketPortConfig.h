// qolt::SocketPortConfig: the port registry.
#pragma once
#include "qolt/SocketPortConfigRecord.h"
#include <vector>

namespace qolt {

// The port registry: one record file per listening server in the runtime folder.
class SocketPortConfig {
public:
    // The live records of the application, oldest first; records of processes that no longer
    // run are removed on the way. False when the registry cannot be read (no runtime folder, a
    // folder that cannot be listed, no descriptor left); true with an empty vector when none runs.
    static bool GetAppRecords(const std::wstring& appName, std::vector<SocketPortConfigRecord>& records);

    // Writes or removes the record of this process's server (used by ProcessServer).
    static bool AddRecord(const SocketPortConfigRecord& record);
    static bool RemoveRecord(const Guid& guid);

    // Journal replay: records the replaying host under its application name so that the child
    // started next reaches this host; the record lives until this process ends.
    static bool CreateJournalReplayEnvironment(const SocketPortConfigRecord& record);
};

} // namespace qolt
