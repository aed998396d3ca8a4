// The start lock that makes an editor's check for a running editor and its registration one step.
#pragma once
#include <QString>

namespace cv {

// One editor at a time between "is an editor registered?" and "this editor is registered": an
// exclusive lock (flock) on editor-start.lock in the runtime folder, held from construction to
// destruction. Two editors started at the same moment would otherwise both find none and both
// stay. The lock goes with the process, however it ends; its holder writes its process id into
// the file. The wait for it is bounded: an editor that was stopped while it held the lock must
// not hold every later one. Without a runtime folder or lock file, or when the wait runs out, the
// editor goes on unlocked (Problem() says why).
class EditorStartLock {
public:
    // An editor between its check and its registration makes a few sends of at most 3 s each.
    static constexpr int kDefaultWaitMs = 10000;

    explicit EditorStartLock(int waitMs = kDefaultWaitMs);
    ~EditorStartLock();
    EditorStartLock(const EditorStartLock&) = delete;
    EditorStartLock& operator=(const EditorStartLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    const QString& Problem() const { return m_problem; }

private:
    bool WaitForLock(int fd, int waitMs, const QString& path);

    int m_fd = -1;
    QString m_problem;
};

} // namespace cv
