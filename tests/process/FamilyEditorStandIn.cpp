// A minimal family editor for the launcher's tests (its files: PeerSupport.h). A line of
// received.jsonl has the function type, operation, content class and, for user data, the fields.
// Behaviour lines:
//   never-register   do not listen, so no port record appears
//   never-write      never write to standard output (the real editor writes once it is ready)
//   app-name NAME    register under NAME instead of "AppComponentEditor"
//   exit-after-ms N  end after N ms (by default after 120 s, so that nothing outlives a test)
// CloseApp (function type 4, operation 17) ends it after recording.

#include "PeerSupport.h"
#include "qolt/ProcessServer.h"
#include "qolt/UserDataSharedContent.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

namespace peer = corvid::test::peer;

namespace {

void Record(int functionType, qolt::OperationType operationType, qolt::OwnerPtr<qolt::NdbObject> message)
{
    QJsonObject record = peer::MessageRecord(functionType, operationType, message.get());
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
    peer::AppendRecord(record);
    if (functionType == static_cast<int>(qolt::FunctionType::FamilyEditorApp) &&
        operationType == qolt::OperationType::CloseApp)
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);

    bool registerPort = true;
    bool writeReady = true;
    int lifetimeMs = 120000;
    QString appName = QStringLiteral("AppComponentEditor");
    for (const QByteArray& raw : peer::BehaviourLines()) {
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
    peer::Begin(argc, argv, peer::Arguments::AsGiven);

    if (registerPort && !peer::Serve(appName, Record)) {
        std::fprintf(stderr, "stand-in editor: cannot listen\n");
        return 2;
    }
    if (writeReady) {
        std::fputs("ready\n", stdout);
        std::fflush(stdout);
    }
    QTimer::singleShot(lifetimeMs, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    if (registerPort)
        qolt::ProcessServer::GetInstance()->Stop();
    return rc;
}
