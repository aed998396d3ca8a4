// The project window's mask and the heartbeat while an in-place edit runs.
#pragma once
#include "qolt/OwnerPtr.h"
#include "qolt/Win32Api.h"

#include <QObject>
#include <QPointer>

class QEvent;
class QTimer;
class QWidget;

namespace cv {

// Keeps the project window out of the way while a family editor runs an in-place edit, and
// notices when that editor is gone. Start minimises the main window, lays a half-transparent
// mask over it, filters the events that would bring it back and starts a 500 ms heartbeat; each
// tick checks the editor by heartbeat once its port is known, else through the process this
// application started. An editor that does not answer, or has ended, stops the server and
// brings the project window back. One instance per process; GUI thread only.
class InplaceEditProcessChatServer : public QObject {
    Q_OBJECT
public:
    static InplaceEditProcessChatServer* Get();
    // The instance when Get has made it, else null: for callers that must not make it (it
    // looks for the main window when made).
    static InplaceEditProcessChatServer* GetIfCreated();

    // Takes the record of the family editor process started for this edit (empty when the edit
    // attached to a running editor); a record held before is closed.
    void Start(qolt::OwnerPtr<PROCESS_INFORMATION> process);
    void SetFamilyPort(unsigned short port);
    // Ends the watch: filter and mask go, the timer stops, the process handles are closed and
    // the family port returns to 0, so that the next launched editor is watched through its own
    // process until it reports ready. The edit itself is not ended here (its finish may still
    // come); the editing state is left as it is.
    void Stop();
    void StartTimer();
    void ShowMask();
    void HideMask();

    // True between Start and Stop (the heartbeat runs).
    bool IsRunning() const;
    // True while the user is being told that the project gave an editor up (a modal box in a
    // GUI run): what arrives meanwhile does not come over another command's dialog.
    bool IsTellingGiveUp() const { return m_tellingGiveUp; }

    // The project ends a running edit itself, as when the project that started it closes or the
    // add-in unloads: the family editor is told (CancelEdit, on which it asks about unsaved work
    // as on closing and ends the edit), the watch stops and the main window comes back. Nothing
    // happens while no edit runs.
    void CancelEditFromProject();
    // After UI documents were opened or closed: an edit whose project is no longer open is
    // cancelled as above.
    void CheckEditProjectOpen();
    unsigned short GetFamilyPort() const { return m_familyPort; }

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void TimeOutSlot();

private:
    InplaceEditProcessChatServer();
    ~InplaceEditProcessChatServer() override;

    // Finds the main window, puts the mask on it and creates the timer. Called at construction
    // and again at Start while no main window is known: hosts and tests create and destroy
    // main windows, and the mask dies with the window it belongs to.
    void AttachMainWindow();
    void CloseProcessInfo();
    void MinimiseMainWindow();
    // Whether the editor being given up still runs (it stopped answering) or has ended.
    bool EditorStillRuns() const;
    // After a give-up: the editor, if it lives, learns that it is no longer watched; the user
    // sees why in the status bar and, once, in a box.
    void TellGiveUp(bool editorRuns, unsigned short familyPort);

    QPointer<QWidget> m_pMainWindow;
    QPointer<QWidget> m_pMaskWidget;
    unsigned short m_familyPort;
    qolt::OwnerPtr<PROCESS_INFORMATION> m_opProcessInfo;
    QTimer* m_pTimer;
    // Set while the server changes the main window's state itself: the state change that
    // causes must not count as the user turning to the window.
    bool m_changingWindowState;
    bool m_tellingGiveUp;
};

} // namespace cv
