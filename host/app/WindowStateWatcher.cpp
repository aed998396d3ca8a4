// The report lines of the main window's state and mask.
#include "WindowStateWatcher.h"

#include "Output.h"

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QWidget>

namespace corvid {

namespace {

// The flags can be set together, so the order decides: a maximized window that is then minimized
// has both and is reported as minimized.
QString stateName(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return QStringLiteral("minimized");
    if (state & Qt::WindowMaximized)
        return QStringLiteral("maximized");
    if (state & Qt::WindowFullScreen)
        return QStringLiteral("fullscreen");
    return QStringLiteral("normal");
}

} // namespace

WindowStateWatcher::WindowStateWatcher(QWidget* mainWindow) : m_mainWindow(mainWindow)
{
    // On the application object the filter sees the events of all objects, which is needed because
    // a masking widget is not known in advance.
    qApp->installEventFilter(this);
}

WindowStateWatcher::~WindowStateWatcher()
{
    // qApp is null once the application object is gone, and there is nothing left to remove the
    // filter from.
    if (qApp)
        qApp->removeEventFilter(this);
}

bool WindowStateWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // m_mainWindow turns null when the window is destroyed. The widget test makes the static_cast
    // below valid.
    if (!m_mainWindow || !watched || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget == m_mainWindow && event->type() == QEvent::WindowStateChange) {
        // Masks out WindowActive, so gaining or losing activation does not count as a change.
        // m_lastState starts at -1, which no mask result equals, so the first event is reported.
        const int state = int(m_mainWindow->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized |
                                                                Qt::WindowFullScreen));
        if (state != m_lastState) {
            m_lastState = state;
            Output::Get().Line(QStringLiteral("window state=%1").arg(stateName(m_mainWindow->windowState())));
        }
        return false;
    }
    if ((event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) && widget->parentWidget() == m_mainWindow &&
        !widget->isWindow()) {
        // A child that is no part of the window's own layout and covers all of it.
        auto* mainWindow = qobject_cast<QMainWindow*>(m_mainWindow.data());
        // The window's own bars and central area may also fill it and are shown and hidden in
        // normal use, so they are ruled out before the size is compared.
        const bool ownPart = (mainWindow && (widget == mainWindow->centralWidget() || widget == mainWindow->menuWidget())) ||
            widget->inherits("QStatusBar") || widget->inherits("QToolBar") || widget->inherits("QDockWidget");
        if (!ownPart && widget->size() == m_mainWindow->size()) {
            if (event->type() == QEvent::ShowToParent)
                Output::Get().Line(QStringLiteral("window masked style=\"%1\"").arg(widget->styleSheet()));
            else
                Output::Get().Line(QStringLiteral("window unmasked"));
        }
    }
    // Each path returns false, so the watcher only observes and the event goes on to its receiver.
    return false;
}

} // namespace corvid
