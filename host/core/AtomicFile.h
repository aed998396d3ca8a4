// Replacing a file only once its new content is whole and on disk.
#pragma once
#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <vector>

namespace qolt {

// Replaces a file only once its new content is whole and on disk. The content goes into a new
// file beside the target; every write is checked (a full disk or a file-size limit fails it),
// and Commit flushes it to disk, closes it and renames it over the target. Whatever fails, the
// target keeps its old bytes and the new file is removed. A symbolic link as target is followed
// to its end, through any chain of links: the file the last one names is replaced, every link
// stays. A target that exists but may not be written (no write permission for this user, or no
// write bit at all, which even a privileged user is held to here) is refused by Open, untouched.
// The new file's name is the target's with a random ending, the name shortened when the whole
// would not fit the folder's longest name, so every name the folder accepts can be saved. On the
// GUI thread the file replaced is held until the event loop comes round (a few at most), so that
// freeing its blocks is not part of the save; the new file is whole and on disk, with its name,
// when Commit returns either way (the name's own sync may wait for a DeferredFolderSync below).
//
// As a QIODevice it takes a QCborStreamWriter or a QDataStream; writes after a failure are
// refused, and Commit reports the first failure.
class AtomicFile final : public QIODevice {
public:
    // The steps whose failure fails a save, each checked.
    enum class Step { Write, Sync, Close, Rename };
    // A hook asked before each step of every writer in the process: a non-zero answer is an errno
    // the step fails with, as if the system had answered it (a descriptor is still closed). For
    // tests that show that a failure of each step fails the save; null (the default) for none.
    using FaultHook = int (*)(Step step, const QString& target);
    static void SetFaultHook(FaultHook hook);

    // OnDisk: Commit returns once the content and the name are on disk (the name perhaps left to
    // a DeferredFolderSync). WhileRunning: for a file that means something only while this
    // machine runs (a running process's record in the runtime folder), whole under its name for
    // every reader all the same, but neither synced, since nothing reads it after a crash.
    enum class Durability { OnDisk, WhileRunning };

    explicit AtomicFile(const QString& path, Durability durability = Durability::OnDisk);
    ~AtomicFile() override; // discards the new file unless committed

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the new file. mode < 0: the permissions of the file replaced, or for a new file
    // those the umask leaves of 0666; else exactly mode (0600 for a private file).
    bool Open(int mode = -1);
    // Overwrites bytes already written (a header filled in at the end); not past the end.
    bool WriteAt(qint64 offset, const QByteArray& bytes);
    bool Commit();
    // As Commit, but the file only comes into being: when the target exists (whoever made it
    // since Open) nothing is replaced, the new file is removed and TargetExists() says so.
    bool CommitNew();
    bool TargetExists() const { return m_targetExists; }
    void Discard();

    bool Failed() const { return !m_error.isEmpty(); }
    // The first failure in the system's words ("No space left on device"), empty when none.
    const QString& ErrorText() const { return m_error; }
    // Bytes written so far.
    qint64 Written() const { return m_size; }
    // The target's path (every link resolved).
    const QString& Target() const { return m_target; }

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool WriteAll(const char* data, qint64 size, qint64 offset);
    bool Fail(const QString& why);
    bool FailErrno();
    bool FailErrno(int error);
    // The errno the fault hook gives the step, 0 for none.
    int Fault(Step step) const;
    bool CommitAs(bool replace);

    QString m_target;
    QString m_resolveError; // why the links could not be followed, empty when they could
    QByteArray m_tempPath;
    int m_fd = -1;
    qint64 m_size = 0;
    Durability m_durability;
    QString m_error;
    bool m_targetExists = false;
};

// One buffer to a file through AtomicFile. False with errorText (the system's reason).
bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, int mode = -1);
// The same for a file of the runtime folder that only matters while the machine runs
// (Durability::WhileRunning): replaced as whole, never synced.
bool WriteRuntimeFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, int mode = -1);
// The same for a file that must not exist yet: false with *exists true (and nothing written)
// when it does.
bool WriteNewFileAtomically(const QString& path, const QByteArray& bytes, QString* errorText, bool* exists,
                            int mode = -1);

// While one lives on a thread, the files committed there leave the sync of their folder (what
// makes the rename itself survive a crash) to it: each folder is synced once, when Flush is
// called or the scope ends. The file's content is on disk and the file is whole under its name
// when Commit returns either way; only the name's reaching the disk waits. For a save handed to
// another process at once, which reads the file as the system already shows it.
class DeferredFolderSync final {
public:
    DeferredFolderSync();
    ~DeferredFolderSync(); // Flush
    DeferredFolderSync(const DeferredFolderSync&) = delete;
    DeferredFolderSync& operator=(const DeferredFolderSync&) = delete;

    void Flush();
    // Takes a committed file's folder; false when no scope lives on this thread.
    static bool Take(const QByteArray& folder);

private:
    DeferredFolderSync* m_outer;
    std::vector<QByteArray> m_folders;
};

} // namespace qolt
