#pragma once
#include <QJsonObject>
#include <QString>
#include <functional>
#include <vector>

namespace corvid::test {

// The real family editor as the module starts it, watched through its event file: the script it
// follows and the file it reports to are this test's own (CORVID_EDITOR_SCRIPT,
// CORVID_EDITOR_EVENTS), and it is found in the build's bin folder (CORVID_FAMILY_EDITOR_DIR).
class EditorSession {
public:
    // script: the editor's script text for the editors started from now on.
    explicit EditorSession(const QString& name, const QString& script = QString());
    ~EditorSession();

    void SetScript(const QString& script);
    // Every event so far, oldest first.
    std::vector<QJsonObject> Events() const;
    // The events named `event` (for "recv"/"send" also with that operation, when op >= 0).
    std::vector<QJsonObject> Events(const QString& event, int op = -1) const;
    // Waits until an event matches; false after the bound.
    bool WaitForEvent(const QString& event, int op = -1, int timeoutMs = 30000) const;

    // Starts an editor directly (as if the user had started it) and waits for its record.
    bool StartEditorDirectly();
    // Port of the first registered editor, 0 when none runs.
    static std::uint16_t EditorPort();
    static std::int64_t EditorPid();
    // Kills every registered editor and waits until the registry forgets them.
    static void KillEditors();

private:
    QString m_events;
    QString m_script;
};

} // namespace corvid::test
