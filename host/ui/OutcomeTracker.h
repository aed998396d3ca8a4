// What a command or a road through the family editor came to, told in a person's words.
#pragma once
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qolt {

class IDocument;

// Watches what happens while a command runs (until its action, if it returned one, finished)
// and while the project handles a message of the family editor that ends a road (an edited
// family sent back, an in-place edit finished or cancelled), and tells the outcome: done,
// cancelled, refused, or failed and why. It judges by what actually happened: transactions
// committed or rolled back, the families loaded, message boxes and their answers, modal dialogs
// accepted or rejected, actions finished or cancelled, messages sent, debug warnings. Texts are
// in the interface language. GUI thread only.
class OutcomeTracker final : public QObject {
    Q_OBJECT
public:
    // tell receives each outcome.
    explicit OutcomeTracker(std::function<void(const QString&)> tell, QObject* parent = nullptr);
    ~OutcomeTracker() override;

    // The channel lives in another library; the host application feeds its events here.
    void OnChannelDispatch(bool begin, std::int32_t functionType, std::int32_t operationType);
    void OnChannelSent(std::int32_t functionType, bool written);
    // Called whenever the event loop is about to wait: notices a family editor the project
    // started watching while a command runs.
    void Poll();
    // An add-in's own words for the status bar (the project gave an editor up, say): told now,
    // and the last word of the command or road that is running.
    void AddinSays(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Kind { Command, EndEdit, InplaceFinish, InplaceCancel };
    struct Scope {
        Kind kind = Kind::Command;
        std::wstring commandId;
        bool waitsForAction = false;
        bool committed = false;
        bool rolledBack = false;
        std::wstring transactionName;
        std::wstring loadedFamily;
        const IDocument* loadedInto = nullptr;
        std::wstring ackBoxText;   // a box with a single acknowledgement: a failure's reason
        bool declined = false;     // a question answered No or Cancel, a dialog rejected
        bool cancelled = false;    // an action cancelled
        bool sentToEditor = false;
        bool sendFailed = false;
        bool childStarted = false;
        std::wstring firstWarning;
        // A road that ended inside this scope (the whole in-place edit may run in the command's
        // wait for the editor), or the editor going away: it has the last word.
        QString lastWord;
    };

    Scope* current() { return m_scopes.empty() ? nullptr : &m_scopes.back(); }
    void begin(Kind kind, const std::wstring& commandId);
    // Ends the scope at that place of the stack (the innermost one, but for an action that a
    // later command cancelled) and tells its outcome.
    void end(std::size_t index);
    // Tells the text now; an open scope keeps it as its last word.
    void say(const QString& text);
    QString commandOutcome(const Scope& s) const;
    QString roadOutcome(const Scope& s) const;

    std::function<void(const QString&)> m_tell;
    std::vector<Scope> m_scopes;
    // A family loaded outside any command or road (a host service, a test): told once its
    // transaction ended.
    std::wstring m_looseFamily;
    bool m_childWasRunning = false;
    int m_commandObserver = 0;
    int m_boxObserver = 0;
    int m_warningListener = 0;
    int m_transactionObserver = 0;
    int m_familyLoadObserver = 0;
    int m_actionObserver = 0;
};

} // namespace qolt
