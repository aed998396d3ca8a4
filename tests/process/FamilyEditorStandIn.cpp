// A minimal family editor for the launcher's tests. Copied into a folder of the test's own as
// "AppComponentEditor.exe", it reads its behaviour from the file "behaviour" beside it and
// leaves its records there:
//   pid            its process id, written first
//   argv.json      {"program": argv[0], "args": [argv[1], ...]}
//   received.jsonl one line per message received: function type, operation, content class and,
//                  for user data, the fields
// Behaviour lines:
//   never-register   do not listen, so no port record appears
//   never-write      never write to standard output (the real editor writes once it is ready)
//   app-name NAME    register under NAME instead of "AppComponentEditor"
//   exit-after-ms N  end after N ms (by default after 120 s, so that nothing outlives a test)
// CloseApp (function type 4, operation 17) ends it after recording.

#include "qolt/ProcessServer.h"
#include "qolt/UserDataSharedContent.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

QString g_dir;

void WriteFileAtomically(const QString& name, const QByteArray& data)
{
    QSaveFile f(g_dir + QLatin1Char('/') + name);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(data);
        f.commit();
    }
}

void AppendRecord(const QJsonObject& record)
{
    QFile f(g_dir + QStringLiteral("/received.jsonl"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
}

class RecordingHandler : public qolt::IProcessServerEventHandle {
public:
    explicit RecordingHandler(int functionType) : m_functionType(functionType) {}

    void On(qolt::OperationType operationType, qolt::OwnerPtr<qolt::NdbObject> message) override
    {
        QJsonObject record;
        record.insert(QStringLiteral("functionType"), m_functionType);
        record.insert(QStringLiteral("operation"), static_cast<int>(operationType));
        record.insert(QStringLiteral("class"),
                      message ? QString::fromStdWString(message->GetClassType().GetName()) : QString());
        if (message) {
            if (auto* pUserData = message->QueryObject(qolt::UserDataSharedContent::ClassType())) {
                record.insert(QStringLiteral("globalId"), QString::fromStdWString(pUserData->GetGlobalId()));
                record.insert(QStringLiteral("userId"), QString::fromStdWString(pUserData->GetUserId()));
                record.insert(QStringLiteral("deviceId"), QString::fromStdWString(pUserData->GetDeviceId()));
                record.insert(QStringLiteral("token"), QString::fromStdWString(pUserData->GetCloudTextureLibToken()));
                record.insert(QStringLiteral("libId"), QString::fromStdWString(pUserData->GetCloudTextureLibId()));
                record.insert(QStringLiteral("productCode"),
                              QString::fromStdWString(pUserData->GetCloudTextureLibProductCode()));
            }
        }
        AppendRecord(record);
        if (m_functionType == static_cast<int>(qolt::FunctionType::FamilyEditorApp) &&
            operationType == qolt::OperationType::CloseApp)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }

private:
    int m_functionType;
};

} // namespace

int main(int argc, char** argv)
{
    // The host that started us may drop the pipe behind our output at any time.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    g_dir = QCoreApplication::applicationDirPath();

    bool registerPort = true;
    bool writeReady = true;
    int lifetimeMs = 120000;
    QString appName = QStringLiteral("AppComponentEditor");
    QFile behaviour(g_dir + QStringLiteral("/behaviour"));
    if (behaviour.open(QIODevice::ReadOnly)) {
        for (const QByteArray& raw : behaviour.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            if (line == QLatin1String("never-register"))
                registerPort = false;
            else if (line == QLatin1String("never-write"))
                writeReady = false;
            else if (line.startsWith(QLatin1String("app-name ")))
                appName = line.mid(9).trimmed();
            else if (line.startsWith(QLatin1String("exit-after-ms ")))
                lifetimeMs = line.mid(14).trimmed().toInt();
        }
    }

    WriteFileAtomically(QStringLiteral("pid"), QByteArray::number(QCoreApplication::applicationPid()));
    QJsonArray args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    QJsonObject invocation;
    invocation.insert(QStringLiteral("program"), QString::fromLocal8Bit(argv[0]));
    invocation.insert(QStringLiteral("args"), args);
    WriteFileAtomically(QStringLiteral("argv.json"), QJsonDocument(invocation).toJson(QJsonDocument::Compact));

    qolt::ProcessServer* pServer = qolt::ProcessServer::GetInstance();
    if (registerPort) {
        pServer->SetApplicationName(appName.toStdWString());
        for (int functionType : {2, 3, 4})
            pServer->RegisterProcessServerEventHandle(functionType, qolt::OwnerPtr<qolt::IProcessServerEventHandle>(
                                                                        new RecordingHandler(functionType)));
        if (!pServer->Listen(0, 1)) {
            std::fprintf(stderr, "stand-in editor: cannot listen\n");
            return 2;
        }
    }
    if (writeReady) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
    QTimer::singleShot(lifetimeMs, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    if (registerPort)
        pServer->Stop();
    return rc;
}
