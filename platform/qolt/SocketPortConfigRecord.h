// qolt::SocketPortConfigRecord: one listening server in the port registry.
#pragma once
#include "qolt/Guid.h"
#include <cstdint>
#include <string>

namespace qolt {

// One listening server in the port registry.
class SocketPortConfigRecord {
public:
    SocketPortConfigRecord() = default;
    // Fills in the GUID, port and name only; the process id and start time stay 0 until
    // SetProcessId and SetStartTimeMs are called.
    SocketPortConfigRecord(const Guid& guid, std::uint16_t port, const std::wstring& appName)
        : m_guid(guid), m_port(port), m_appName(appName)
    {
    }

    const Guid& GetGuid() const { return m_guid; }
    std::uint16_t GetPort() const { return m_port; }
    const std::wstring& GetAppName() const { return m_appName; }
    std::int64_t GetProcessId() const { return m_processId; }
    std::int64_t GetStartTimeMs() const { return m_startTimeMs; }
    void SetProcessId(std::int64_t pid) { m_processId = pid; }
    void SetStartTimeMs(std::int64_t ms) { m_startTimeMs = ms; }

private:
    Guid m_guid;
    // Has no setter, unlike the two numbers below: changing it means assigning a whole new record.
    std::uint16_t m_port = 0;
    std::wstring m_appName;
    // 0 means not filled in yet; the setter stores what it is given, unchecked.
    std::int64_t m_processId = 0;
    std::int64_t m_startTimeMs = 0;
};

} // namespace qolt
