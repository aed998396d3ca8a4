#pragma once
#include <QString>

namespace qolt {

// The per-user folder that holds the channel's secret, the port registry and (by default in
// tests) the logs. CORVID_RUNTIME_DIR, else $XDG_RUNTIME_DIR/corvid, else /tmp/corvid-<uid>.
// It is created with mode 0700; a folder owned by someone else, reached through a symlink or
// open to group or others is refused.
class RuntimeFolder {
public:
    // The folder, created if needed; an empty string with errorText set when it is refused.
    static QString Path(QString* errorText = nullptr);
    // Creates dir (and missing parents) with mode 0700 and checks it as above.
    static bool EnsurePrivateDir(const QString& dir, QString* errorText);
};

} // namespace qolt
