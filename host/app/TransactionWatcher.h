// The watcher that reports every open document's transactions.
#pragma once
#include <QObject>

#include <map>
#include <string>

namespace qolt {
class IDocument;
}

namespace corvid {

// Reports the transactions of every open document as lines "transaction committed|undone|
// redone name=<name> doc=<file>". It compares each document's undo and redo stacks whenever
// the event loop is about to wait and whenever Check is called, so it sees each change once,
// right after the event that made it. Two commits of the same name with no check between them
// show as one.
class TransactionWatcher final : public QObject {
    Q_OBJECT
public:
    TransactionWatcher();
    void Check();

private:
    struct State {
        bool canUndo = false;
        std::wstring undo;
        bool canRedo = false;
        std::wstring redo;
    };
    std::map<const qolt::IDocument*, State> m_states;
};

} // namespace corvid
