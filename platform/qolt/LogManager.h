// qolt::LogManager: this process's log folder and its log files.
#pragma once
#include <memory>
#include <string>

namespace qolt {

class ILogWriter {
public:
    virtual ~ILogWriter() = default;
    // type: 0 trace ... 6 data exchange; the line is written and flushed at once.
    virtual void WriteLine(int type, const std::wstring& text, bool withTime) = 0;
};

// The host's logs. Each process writes into its own folder below the logs root
// (FilePathManager::GetLogsFolderPath()), named <app>-<yyyyMMdd-HHmmss>-<pid>.
class LogManager {
public:
    static LogManager* Get();   // null when switched off for a test

    // Full path of this process's log folder (created on first use).
    std::wstring GetLogsFolder() const;
    // The writer of a log file; empty names give the main log "corvid.log". The writer stays
    // owned by the manager.
    ILogWriter* CreateOrGetForWrite(const std::wstring& name, const std::wstring& subFolder, bool append);

    // The application part of the folder name; set once at start (default "corvid").
    static void SetApplicationName(const std::wstring& name);
    static void SetAvailableForTest(bool available);
};

} // namespace qolt
