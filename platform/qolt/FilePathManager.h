// qolt::FilePathManager: the host's well-known folders.
#pragma once
#include <string>

namespace qolt {

// Well-known folders of the host.
class FilePathManager {
public:
    // Null only if the host has torn its services down (or a test switched it off).
    static FilePathManager* Get();
    // Root of all log folders: CORVID_LOG_DIR, else <runtime folder>/logs when
    // CORVID_RUNTIME_DIR is set, else ~/.local/state/corvid/logs.
    std::wstring GetLogsFolderPath() const;
    // Folder of the running executable, with a trailing '/'.
    std::wstring GetExecutableFolderPath() const;

    static void SetAvailableForTest(bool available);
};

} // namespace qolt
