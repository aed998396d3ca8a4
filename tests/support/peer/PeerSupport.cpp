/*
 * Gives a test's peer program its files and its link to the host. Begin belongs first, since it
 * ignores SIGPIPE and leaves the process id and arguments for the test to read. BehaviourLines
 * then tells the peer how to act, and Serve passes incoming messages through one Handler per
 * function type to a single receiver, which can log them with MessageRecord and AppendRecord.
 */
#include "PeerSupport.h"

#include "qolt/ProcessServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <csignal>

namespace corvid::test::peer {

namespace {

// The folder is that of the executable, not the working directory, so the application object must
// exist before this is called.
QString RecordPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// QSaveFile renames a finished temporary file into place on commit, so a test polling for the file
// finds it whole or not at all.
void WriteFileAtomically(const QString& name, const QByteArray& data)
{
    QSaveFile f(RecordPath(name));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(data);
        f.commit();
    }
}

// On is not told the function type, so each handler remembers the one it was registered for.
class Handler : public qolt::IProcessServerEventHandle {
public:
    Handler(int functionType, Receiver receive) : m_functionType(functionType), m_receive(std::move(receive)) {}
    void On(qolt::OperationType operation, qolt::OwnerPtr<qolt::NdbObject> message) override
    {
        m_receive(m_functionType, operation, std::move(message));
    }

private:
    int m_functionType;
    Receiver m_receive;
};

} // namespace

QStringList Begin(int argc, char** argv, Arguments form)
{
    std::signal(SIGPIPE, SIG_IGN);
    WriteFileAtomically(QStringLiteral("pid"), QByteArray::number(QCoreApplication::applicationPid()));
    QStringList arguments;
    QJsonArray args;
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        if (form == Arguments::Trimmed)
            arg = arg.trimmed();
        arguments.append(arg);
        args.append(arg);
    }
    QJsonObject invocation;
    invocation.insert(QStringLiteral("program"), QString::fromLocal8Bit(argv[0]));
    invocation.insert(QStringLiteral("args"), args);
    WriteFileAtomically(QStringLiteral("argv.json"), QJsonDocument(invocation).toJson(QJsonDocument::Compact));
    return arguments;
}

QList<QByteArray> BehaviourLines()
{
    QFile behaviour(RecordPath(QStringLiteral("behaviour")));
    if (!behaviour.open(QIODevice::ReadOnly))
        return {};
    // A final newline gives an empty last entry: "a\nb\n" yields "a", "b" and "".
    return behaviour.readAll().split('\n');
}

void AppendRecord(const QJsonObject& record)
{
    QFile f(RecordPath(QStringLiteral("received.jsonl")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject MessageRecord(int functionType, qolt::OperationType operation, const qolt::NdbObject* message)
{
    QJsonObject record;
    record.insert(QStringLiteral("functionType"), functionType);
    record.insert(QStringLiteral("operation"), static_cast<int>(operation));
    record.insert(QStringLiteral("class"),
                  message ? QString::fromStdWString(message->GetClassType().GetName()) : QString());
    return record;
}

bool Serve(const QString& appName, const Receiver& receive)
{
    qolt::ProcessServer* pServer = qolt::ProcessServer::GetInstance();
    pServer->SetApplicationName(appName.toStdWString());
    // Each handler holds its own copy of receive, so state that the three must share has to be
    // captured by reference or pointer.
    for (int functionType : {2, 3, 4})
        pServer->RegisterProcessServerEventHandle(
            functionType, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(new Handler(functionType, receive)));
    return pServer->Listen(0, 1);
}

} // namespace corvid::test::peer
