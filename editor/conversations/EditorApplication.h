// What the conversations with the project and the script's actions ask of the application.
#pragma once
#include "EditorOptions.h"

#include "qolt/RpcTypes.h"

#include <QJsonObject>
#include <QString>

#include <cstdint>
#include <functional>

namespace qolt {
class EditFamilySharedLoadAnswer;
class NdbObject;
}

namespace cv {

class EditorMainWindow;
class FamilyEditConversation;
class FamilySession;
class InplaceEditConversation;

// The application as its parts reach it: the channel, the script's rules and answers, the
// window and the end. The controller implements it; the conversations and the scripted actions
// hold it, so they do not depend on the controller. Everything runs on the GUI thread.
class EditorApplication {
public:
    virtual ~EditorApplication() = default;

    // Sends one message, logs it and records it in the event file (fields added to the event).
    virtual bool Send(std::uint16_t port, std::int32_t functionType, std::int32_t operation,
                      const qolt::NdbObject* content, QJsonObject fields = QJsonObject()) = 0;
    // The scripted fault of that step, if the script asks for one there: abort() or exit 3.
    virtual void Fault(const QString& step) = 0;
    // Ends the editor with that code once the event loop runs again; nothing is saved.
    virtual void Quit(int code) = 0;
    virtual bool Quitting() const = 0;

    // Queues the script's next rule for the event; it runs after the current handler returned.
    virtual void RunRule(const QString& event) = 0;
    // The same for the event that follows the handled message.
    virtual void RunRuleAfter(std::int32_t functionType, qolt::OperationType operation) = 0;
    // The next scripted answer to a project choice; false when the script gives none.
    virtual bool TakeProjectChoice(QString& choice) = 0;
    // How much longer the script makes an in-place finish's save take, in ms.
    virtual int SlowSaveMs() const = 0;

    // Before the family is replaced or the editor ends: asks about unsaved changes; true to go on.
    virtual bool MayDropChanges(const QString& what) = 0;
    // Saves the family and hands it to its project; done hears whether it went.
    virtual void LoadIntoProject(std::function<void(bool)> done) = 0;
    // The project's answer to the last load, told on the window and in the log.
    virtual void TellLoadAnswer(const qolt::EditFamilySharedLoadAnswer& answer) = 0;

    virtual void BringToFront() = 0;
    virtual void CloseWindow() = 0;
    virtual void ReportWindowState() = 0;
    // A message box of the editor (recorded and answered by default in scripted mode).
    virtual void ShowBox(const QString& title, const QString& text) = 0;

    virtual FamilySession* Session() const = 0;
    virtual EditorMainWindow* Window() const = 0;
    virtual bool Scripted() const = 0;
    virtual const EditorOptions& Options() const = 0;
    // Our own port, 0 when not listening.
    virtual std::uint16_t Port() const = 0;
    // Where Ready went last.
    virtual std::uint16_t ReadyPort() const = 0;
    virtual FamilyEditConversation& FamilyEdit() = 0;
    virtual InplaceEditConversation& InplaceEdit() = 0;
};

} // namespace cv
