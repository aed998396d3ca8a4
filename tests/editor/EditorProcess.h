#pragma once
// The real family editor started as a child process, and the project's side played by this
// test process: its own process server, which records what the editor sends.

#include "TestSupport.h"

#include "qolt/CommunicationProtocolUtils.h"
#include "qolt/Guid.h"
#include "qolt/NdbObject.h"
#include "qolt/ProcessServer.h"
#include "qolt/RpcTypes.h"
#include "qolt/SocketPortConfig.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvid::test {

// The channel's numbers as a recorded message carries them (Received::functionType, operation).
constexpr int kInplace = int(qolt::FunctionType::InplaceEdit);
constexpr int kEditFamily = int(qolt::FunctionType::EditFamily);
constexpr int kStartEdit = int(qolt::OperationType::StartEdit);
constexpr int kEndEdit = int(qolt::OperationType::EndEdit);
constexpr int kViewData = int(qolt::OperationType::ViewData);
constexpr int kRequestViewData = int(qolt::OperationType::RequestViewData);
constexpr int kReady = int(qolt::OperationType::Ready);
constexpr int kFinishEdit = int(qolt::OperationType::FinishEdit);
constexpr int kCancelEdit = int(qolt::OperationType::CancelEdit);
constexpr int kProjectWindowActivated = int(qolt::OperationType::ProjectWindowActivated);
constexpr int kRequestProjectDocument = int(qolt::OperationType::RequestProjectDocument);
constexpr int kProjectDocument = int(qolt::OperationType::ProjectDocument);
constexpr int kUserData = int(qolt::OperationType::UserData);
constexpr int kNewFamily = int(qolt::OperationType::NewFamily);
constexpr int kJournal = int(qolt::OperationType::Journal);
constexpr int kStartEditAfterLaunch = int(qolt::OperationType::StartEditAfterLaunch);

QString EditorProgram();

// One message the editor sent to this process.
struct Received {
    int functionType = 0;
    int operation = 0;
    qolt::OwnerPtr<qolt::NdbObject> content;

    template <typename T>
    const T* As() const
    {
        return content ? content->QueryObject(T::ClassType()) : nullptr;
    }
};

// This process as the project ("AppCorvid" in the port registry). Every message of function
// types 2, 3 and 4 is recorded; a responder may answer some of them on the spot.
class Project {
public:
    using Responder = std::function<void(const Received&)>;

    static Project& Get();

    std::uint16_t Port() const { return qolt::ProcessServer::GetInstance()->GetPort(); }
    std::wstring GuidText() const
    {
        return qolt::GuidUtils::ToString(qolt::ProcessServer::GetInstance()->GetServerGuid(), false, true);
    }

    void Clear() { m_received.clear(); m_responder = nullptr; }
    void SetResponder(Responder responder) { m_responder = std::move(responder); }
    const std::vector<std::unique_ptr<Received>>& All() const { return m_received; }
    // The n-th (from 0) message with that function type and operation, or null.
    const Received* Find(int functionType, int operation, int n = 0) const;
    int Count(int functionType, int operation) const;
    // Waits for the n-th such message.
    const Received* WaitFor(int functionType, int operation, int n = 0, int timeoutMs = 20000);

    void Record(int functionType, int operation, qolt::OwnerPtr<qolt::NdbObject> content);

private:
    Project();
    std::vector<std::unique_ptr<Received>> m_received;
    Responder m_responder;
};

// One run of AppComponentEditor.exe with its own script and event file.
class EditorProcess {
public:
    explicit EditorProcess(const QString& name);
    ~EditorProcess(); // kills the editor if it still runs

    void SetScript(const QString& text);
    // Extra environment for this run.
    void SetEnv(const QString& name, const QString& value);
    // The largest file the editor may write (RLIMIT_FSIZE, SIGXFSZ ignored): writes beyond it
    // fail as on a full disk. 0: no limit.
    void SetFileSizeLimit(qint64 bytes);
    bool Start(const QStringList& arguments);

    // The first line on standard output, waited for.
    bool WaitForLine(int timeoutMs = 20000);
    QString Output() const { return QString::fromUtf8(m_output); }
    // The port from "AppComponentEditor ready port=<n>", 0 before it.
    std::uint16_t ReadyPort() const;

    std::vector<QJsonObject> Events() const;
    std::vector<QJsonObject> Events(const QString& name) const;
    // Waits for an event of that name (that matches, if given).
    bool WaitForEvent(const QString& name, const std::function<bool(const QJsonObject&)>& match = nullptr,
                      int timeoutMs = 20000);

    // The exit code, or -1 when it crashed or had to be killed after the wait.
    int WaitForExit(int timeoutMs = 20000);
    bool Running() const { return m_process && m_process->state() != QProcess::NotRunning; }
    QProcess::ExitStatus ExitStatus() const { return m_process->exitStatus(); }
    qint64 Pid() const { return m_pid; }
    QProcess& Process() { return *m_process; }
    // Gives up the process object the way the project's launcher does: the child goes on running,
    // with nobody reading its output any more.
    void Detach();

    const QString& Dir() const { return m_dir; }
    QString EventFile() const { return m_dir + QStringLiteral("/events.jsonl"); }

private:
    QString m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_output;
    qint64 m_pid = 0;
    QStringList m_env;
};

// Records of the editor in the port registry.
std::vector<qolt::SocketPortConfigRecord> EditorRecords();

// Installs the test process as the project once; every test starts with nothing recorded.
class EditorProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    Project& project() { return Project::Get(); }
    // An editor of this test; ended at the end of the test if it still runs.
    EditorProcess& NewEditor(const QString& name);

    std::vector<std::unique_ptr<EditorProcess>> m_editors;
};

} // namespace corvid::test
