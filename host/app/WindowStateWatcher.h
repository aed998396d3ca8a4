// The watcher that reports what an add-in does to the main window (state, mask).
#pragma once
#include <QObject>
#include <QPointer>

class QWidget;

namespace corvid {

// Prints what happens to the main window that an add-in may do to it: its state changes
// ("window state=minimized|maximized|normal"), and a widget laid over the whole window shown
// or hidden ("window masked style=..." / "window unmasked"). Watches every event of the
// application before any other filter, so it sees events that an add-in's filter eats.
class WindowStateWatcher : public QObject {
    Q_OBJECT
public:
    explicit WindowStateWatcher(QWidget* mainWindow);
    ~WindowStateWatcher() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_mainWindow;
    int m_lastState = -1;
};

} // namespace corvid
