// One family editor at a time between its check for another and its registration.
#pragma once
#include <QString>

namespace cv {

// One editor at a time between "is an editor registered?" and "this editor is registered": an
// exclusive lock (flock) on editor-start.lock in the runtime folder, held from construction to
// destruction. Two editors started at the same moment would otherwise both find none and both
// stay. The lock goes with the process, however it ends. Without a runtime folder or lock file
// the editor goes on unlocked (Problem() says why).
class EditorStartLock {
public:
    EditorStartLock();
    ~EditorStartLock();
    EditorStartLock(const EditorStartLock&) = delete;
    EditorStartLock& operator=(const EditorStartLock&) = delete;

    bool Held() const { return m_fd >= 0; }
    const QString& Problem() const { return m_problem; }

private:
    int m_fd = -1;
    QString m_problem;
};

} // namespace cv
