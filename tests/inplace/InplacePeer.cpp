// A small family editor for the in-place tests (its files: PeerSupport.h; its arguments are
// recorded trimmed). A line of received.jsonl has the function type, operation, content class and
// fields.
// Behaviour lines, "<event> <action> [arguments]"; events: start (after listening), StartEdit,
// ViewData, Journal (a message of that operation received); actions:
//   ready                  Ready (7) with this port to the -ReadyRecieverPort port
//   request <type> <name>  RequestViewData (6) for that view
//   finish <file> <name>   FinishEdit (8) with the family file and name
//   cancel                 CancelEdit (9)
//   journal <key> <value>  Journal (15) with one entry
//   crash                  ends at once with SIGKILL
//   mute                   stops answering heartbeats
// It also ends after 120 s, so that nothing outlives a test.

#include "PeerSupport.h"
#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/Guid.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcServerInfo.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QTimer>

#include <csignal>
#include <map>
#include <unistd.h>

namespace peer = corvid::test::peer;

namespace {

// Plays the editor's side of an in-place edit from a script and logs what it is sent. main fills
// the host port and the step table first, then hands Record to peer::Serve as the message callback
// and enters the Qt event loop. Each message Record gets becomes one JSON record, and its
// operation may name an event whose scripted actions RunSteps passes to RunAction. Those actions
// mostly send messages back to the host port. Both globals must be set before Serve is called,
// since the callback path reads them.
std::uint16_t g_hostPort = 0;
// A multimap, so one event can have several lines; entries with equal keys keep their insertion
// order, which makes the actions run in the order of the behaviour lines.
std::multimap<QString, QStringList> g_steps; // event -> action words

QString Text(const std::wstring& s)
{
    return QString::fromStdWString(s);
}

QJsonArray Point(const qolt::Vector3d& p)
{
    return QJsonArray{p.X(), p.Y(), p.Z()};
}

// Takes the words after the event, action first. QStringList::value gives an empty string for a
// missing word, so a short line sends empty fields instead of failing. An unknown action does
// nothing.
void RunAction(const QStringList& words)
{
    const QString action = words.value(0);
    using qolt::CommunicationProtocolUtils;
    if (action == QLatin1String("ready")) {
        // The port is read when the action runs, so the server must already be listening by then.
        const qolt::RpcServerInfo info(qolt::ProcessServer::GetInstance()->GetPort());
        CommunicationProtocolUtils::SendIpcMessage(g_hostPort, 2, 7, &info);
    } else if (action == QLatin1String("request")) {
        const qolt::InplaceEditSharedModelViewInfo view(words.value(1).toStdWString(), words.value(2).toStdWString(),
                                                         qolt::BuiltInViewType::Invalid);
        CommunicationProtocolUtils::SendIpcMessage(g_hostPort, 2, 6, &view);
    } else if (action == QLatin1String("finish")) {
        qolt::EditFamilySharedContent content;
        content.SetEditFamilyFilePath(words.value(1).toStdWString());
        content.SetFamilyName(words.value(2).toStdWString());
        CommunicationProtocolUtils::SendIpcMessage(g_hostPort, 2, 8, &content);
    } else if (action == QLatin1String("cancel")) {
        // This operation carries no content, hence the null payload.
        CommunicationProtocolUtils::SendIpcMessage(g_hostPort, 2, 9, nullptr);
    } else if (action == QLatin1String("journal")) {
        qolt::InplaceEditSharedJournalContent content;
        content.SetJournalMessage({{words.value(1).toStdWString(), words.value(2).toStdWString()}});
        CommunicationProtocolUtils::SendIpcMessage(g_hostPort, 2, 15, &content);
    } else if (action == QLatin1String("crash")) {
        ::kill(::getpid(), SIGKILL);
    } else if (action == QLatin1String("mute")) {
        // The process and its event loop go on, and later steps still run; this differs from
        // crash, where SIGKILL cannot be caught and the Stop call in main is never reached.
        qolt::ProcessServer::GetInstance()->SetAnswerHeartbeats(false);
    }
}

void RunSteps(const QString& event)
{
    const auto range = g_steps.equal_range(event);
    for (auto it = range.first; it != range.second; ++it)
        RunAction(it->second);
}

// The payload's class, not the operation, decides which extra fields are written. A null message
// or one of another class still yields the basic record.
void Record(int functionType, qolt::OperationType operationType, qolt::OwnerPtr<qolt::NdbObject> message)
{
    QJsonObject record = peer::MessageRecord(functionType, operationType, message.get());
    QString event;
    if (message) {
        if (auto* p = message->QueryObject(qolt::InplaceEditSharedContent::ClassType())) {
            record.insert(QStringLiteral("category"),
                          Text(qolt::GuidUtils::ToString(p->GetCategoryId().GetGuid(), false, true)));
            record.insert(QStringLiteral("familyName"), Text(p->GetFamilyName()));
            record.insert(QStringLiteral("familyFile"), Text(p->GetEditFamilyFilePath()));
            record.insert(QStringLiteral("insertionPoint"), Point(p->GetInsertionPoint()));
            record.insert(QStringLiteral("projectPort"), p->GetProjectAppPort());
            // JSON numbers are doubles here, so ids are exact only up to 2^53.
            record.insert(QStringLiteral("editingElementId"), double(p->GetEditingElementId().AsInt64()));
            record.insert(QStringLiteral("currentView"), Text(p->GetCurrentViewName()));
            QJsonArray views;
            // A null entry is written as an empty string, so the array keeps the count and
            // positions of the views.
            for (const auto& v : p->GetViewInfos())
                views.append(v ? Text(v->GetViewTypeName() + L"|" + v->GetViewName()) : QString());
            record.insert(QStringLiteral("views"), views);
        } else if (auto* v = message->QueryObject(qolt::InplaceEditSharedViewContent::ClassType())) {
            record.insert(QStringLiteral("viewName"), Text(v->GetViewName()));
            record.insert(QStringLiteral("elements"), int(v->GetSharedElementInfos().size()));
            record.insert(QStringLiteral("styles"), int(v->GetStyleInfos().size()));
            record.insert(QStringLiteral("hasCamera"), v->GetCameraInfo() != nullptr);
        } else if (auto* j = message->QueryObject(qolt::InplaceEditSharedJournalContent::ClassType())) {
            // A QJsonObject holds one value per key and does not keep the entry order.
            QJsonObject entries;
            for (const auto& kv : j->GetJournalMessage())
                entries.insert(Text(kv.first), Text(kv.second));
            record.insert(QStringLiteral("journal"), entries);
        }
    }
    // Written before the steps run, so that a line such as "ViewData crash" still has its
    // triggering message recorded.
    peer::AppendRecord(record);
    // Only function type 2 triggers steps, and they run again for each matching message, not just
    // the first.
    if (functionType == 2 && operationType == qolt::OperationType::StartEdit)
        event = QStringLiteral("StartEdit");
    else if (functionType == 2 && operationType == qolt::OperationType::ViewData)
        event = QStringLiteral("ViewData");
    else if (functionType == 2 && operationType == qolt::OperationType::Journal)
        event = QStringLiteral("Journal");
    if (!event.isEmpty())
        RunSteps(event);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The prefix is 18 characters long, so "-ReadyRecieverPort5012" leaves "5012". Text that is no
    // number gives 0, and the last matching argument wins.
    for (const QString& arg : peer::Begin(argc, argv, peer::Arguments::Trimmed))
        if (arg.startsWith(QLatin1String("-ReadyRecieverPort")))
            g_hostPort = static_cast<std::uint16_t>(arg.mid(18).toUInt());

    for (const QByteArray& raw : peer::BehaviourLines()) {
        // Splitting at spaces means that no argument can contain one. "start request Plan Level1"
        // becomes event "start" with the words request, Plan, Level1; a line with fewer than two
        // words is skipped.
        QStringList words = QString::fromUtf8(raw).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() >= 2) {
            const QString event = words.takeFirst();
            g_steps.emplace(event, words);
        }
    }

    if (!peer::Serve(QStringLiteral("AppComponentEditor"), Record))
        return 2;
    // A zero timer fires only once app.exec() is running, so the start actions run inside the
    // event loop.
    QTimer::singleShot(0, [] { RunSteps(QStringLiteral("start")); });
    // quit() makes exec() return, so this ending still goes through Stop below.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    qolt::ProcessServer::GetInstance()->Stop();
    return rc;
}
