// The report lines of committed, undone and redone transactions.
#include "TransactionWatcher.h"

#include "Output.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

#include <set>

namespace corvid {

// Hooks Check to the moment the event loop is about to sleep. Code that runs without returning to
// the loop, such as main's start, has to call Check itself.
TransactionWatcher::TransactionWatcher()
{
    // The dispatcher exists once the application object does, so the watcher must be made after
    // it. Without one, only direct calls report.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TransactionWatcher::Check);
}

void TransactionWatcher::Check()
{
    qolt::IApplication* app = qolt::IApplication::Get();
    if (!app)
        return;
    std::set<const qolt::IDocument*> alive;
    for (qolt::IDocument* document : app->GetDocuments()) {
        alive.insert(document);
        // The stored state is kept as it was, so the change is reported at the first check after
        // the transaction ends.
        if (document->IsInTransaction())
            continue;
        State now{document->CanUndo(), document->GetUndoName(), document->CanRedo(), document->GetRedoName()};
        auto it = m_states.find(document);
        // The first sight of a document only sets the base for comparison and reports nothing.
        if (it == m_states.end()) {
            m_states.emplace(document, now);
            continue;
        }
        const State& was = it->second;
        const QString doc = QString::fromStdWString(qolt::DocumentPathUtils::GetProjectFileName(document));
        QString what;
        QString name;
        // An undo moves the undo top onto the redo stack, a redo moves it back, a commit pushes
        // a new undo top and clears the redo stack.
        const bool redoChanged = now.canRedo != was.canRedo || now.redo != was.redo;
        const bool undoChanged = now.canUndo != was.canUndo || now.undo != was.undo;
        // Tested before the commit case, which would match too: undoing "Move" above "Wall"
        // changes the undo top to "Wall". The redo top "Move" equal to the old undo top marks it
        // as undone.
        if (was.canUndo && now.canRedo && now.redo == was.undo && (redoChanged || undoChanged)) {
            what = QStringLiteral("undone");
            name = QString::fromStdWString(now.redo);
        } else if (was.canRedo && now.canUndo && now.undo == was.redo && redoChanged) {
            what = QStringLiteral("redone");
            name = QString::fromStdWString(now.undo);
        } else if (now.canUndo && (undoChanged || (was.canRedo && !now.canRedo))) {
            what = QStringLiteral("committed");
            name = QString::fromStdWString(now.undo);
        }
        if (!what.isEmpty())
            Output::Get().Line(QStringLiteral("transaction %1 name=%2 doc=%3").arg(what, name, doc));
        it->second = now;
    }
    // Forgets closed documents, so a new one at the same address starts with a fresh base. The
    // stale pointers are compared but not followed.
    for (auto it = m_states.begin(); it != m_states.end();)
        it = alive.count(it->first) ? std::next(it) : m_states.erase(it);
}

} // namespace corvid
