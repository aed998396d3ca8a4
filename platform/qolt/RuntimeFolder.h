// qolt::RuntimeFolder: the per-user runtime folder.
#pragma once
#include <QString>
#include <QStringList>

namespace qolt {

// The per-user folder that holds the channel's secret, the port registry and (by default in
// tests) the logs. CORVID_RUNTIME_DIR, else $XDG_RUNTIME_DIR/corvid, else /tmp/corvid-<uid>.
// It is created with mode 0700; a folder owned by someone else, reached through a symlink or
// open to group or others is refused. Every folder that corvid or the family editor makes in
// it is made through this class, so that both make them private and refuse the same ones.
class RuntimeFolder {
public:
    // Why a folder was refused.
    enum class Problem { None, CannotCreate, NotAFolder, SymbolicLink, OtherOwner, OpenToOthers };

    // The folder, created if needed; an empty string with errorText set when it is refused.
    static QString Path(QString* errorText = nullptr);
    // Creates dir (and missing parents) with mode 0700 and checks it as above. errorText is in
    // English for logs and warnings; problem says why for a person's message.
    static bool EnsurePrivateDir(const QString& dir, QString* errorText, Problem* problem = nullptr);
    // A folder directly in the runtime folder ("editor-families", ...), created and checked as
    // EnsurePrivateDir does; empty when the runtime folder or the folder is refused, and then
    // refused names the one of the two that was.
    static QString PrivateSubfolder(const QString& name, QString* errorText, Problem* problem = nullptr,
                                    QString* refused = nullptr);
    // Creates dir and its missing parents, each with mode 0700; folders that exist already are
    // left as they are (for folders outside the runtime folder, such as a chosen log folder).
    static bool MakePrivatePath(const QString& dir, QString* errorText);

    // Marks dir as held by this process: a private file ".owner" inside it with this process's
    // pid and start time.
    static bool MarkOwnedByThisProcess(const QString& dir, QString* errorText);
    // Removes the folders directly below parent whose mark names a process that has ended, and
    // answers how many. A folder without a mark, of a running owner, of another user, or reached
    // through a link is left alone; links inside a removed folder are removed, not followed.
    static int RemoveFoldersOfEndedOwners(const QString& parent);
    // The folders directly below parent whose mark names a process that has ended (the ones
    // RemoveFoldersOfEndedOwners removes), for a caller that keeps what they hold.
    static QStringList FoldersOfEndedOwners(const QString& parent);
};

} // namespace qolt
