// The per-user channel key that authenticates every frame.
#pragma once
#include <QByteArray>
#include <QString>

namespace qolt::channel {

// The per-user key that authenticates every frame. It lives in "channel.key" (32 random bytes,
// mode 0600) inside the runtime folder; the first process that needs it creates it, atomically,
// so that concurrent first users agree on one key. The key is never logged or shown: error
// texts name the file, never its content.
class ChannelSecret {
public:
    static constexpr int kKeySize = 32;

    // The key of the current runtime folder, loaded once per folder and cached. Empty with
    // errorText set when the folder is refused or the file is unsafe or damaged.
    static QByteArray Get(QString* errorText = nullptr);

    // Loads the key kept in folder (which must already be private), creating it if missing.
    static QByteArray LoadOrCreate(const QString& folder, QString* errorText);

    static QString FileName() { return QStringLiteral("channel.key"); }
};

} // namespace qolt::channel
