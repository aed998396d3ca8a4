#pragma once
// The in-place road with the real family editor: this test process is the project (the add-in,
// its main window, its channel, the sample project), and the add-in launches the family editor
// built beside the tests as a separate process, scripted through its environment.

#include "InplacePeerFolder.h"
#include "EventFile.h"
#include "TestSupport.h"

#include "ComponentEditProjectState.h"
#include "InplaceEditProcessChatServer.h"
#include "UiInplaceEditModeProjectUtil.h"

#include "qolt/IApplication.h"
#include "qolt/IElement.h"
#include "qolt/ILevel.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IInstance.h"
#include "qolt/IJournalClient.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/ProcessServer.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/SocketPortConfig.h"
#include "qolt/Win32Api.h"
#include "ui/MainWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <unistd.h>

extern "C" bool InitializeAddin();

namespace corvid::test {

inline QWidget* FindMask(QWidget* window)
{
    for (QWidget* child : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (child->styleSheet() == QStringLiteral("background-color: rgba(0, 0, 0, 128)"))
            return child;
    return nullptr;
}

// The port records that name a process: those a lookup of the registry still gives, and the
// files it left in the registry's folder.
inline int RecordsOf(qint64 pid)
{
    std::vector<qolt::SocketPortConfigRecord> records;
    qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
    int n = 0;
    for (const auto& r : records)
        n += r.GetProcessId() == pid ? 1 : 0;
    const QDir ports(qolt::RuntimeFolder::Path() + QStringLiteral("/ports"));
    for (const QString& name : ports.entryList(QDir::Files)) {
        QFile f(ports.filePath(name));
        if (f.open(QIODevice::ReadOnly) &&
            qint64(QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("pid")).toDouble()) == pid)
            ++n;
    }
    return n;
}

// The last lines of a text file, at most n.
inline QStringList LastLines(const QString& path, int n)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(std::max(0, int(lines.size()) - n));
}

// What became of an editor this process started, for the report of a failed case: running,
// stopped, or ended with its exit code or the signal that ended it; then the last lines of its
// log (warnings included, as they went to standard error) and of its events.
inline std::string EditorReport(qint64 pid, const QString& eventFile)
{
    QString report = QStringLiteral("family editor %1: ").arg(pid);
    DWORD code = 0;
    if (!qolt::win32::ChildExitCode(DWORD(pid), &code)) {
        report += QStringLiteral("not a child of this process, or its end is not known");
    } else if (code != STILL_ACTIVE) {
        const DWORD signal = code - 128;
        report += code > 128 && signal < 65
                      ? QStringLiteral("ended by signal %1 (%2)").arg(signal).arg(QString::fromLocal8Bit(::strsignal(int(signal))))
                      : QStringLiteral("exited with code %1").arg(code);
    } else {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        QByteArray text;
        if (stat.open(QIODevice::ReadOnly))
            text = stat.readAll();
        const int close = text.lastIndexOf(')');
        const char state = close >= 0 && close + 2 < text.size() ? text.at(close + 2) : '?';
        report += state == 'T' || state == 't' ? QStringLiteral("stopped") : QStringLiteral("runs (state %1)").arg(QLatin1Char(state));
    }
    const QStringList logs = QDir(qolt::RuntimeFolder::Path() + QStringLiteral("/logs"))
                                 .entryList({QStringLiteral("AppComponentEditor-*-%1").arg(pid)}, QDir::Dirs);
    for (const QString& folder : logs) {
        const QString log = qolt::RuntimeFolder::Path() + QStringLiteral("/logs/") + folder + QStringLiteral("/AppComponentEditor.log");
        report += QStringLiteral("\n  last lines of %1:\n    ").arg(log) + LastLines(log, 15).join(QStringLiteral("\n    "));
    }
    if (logs.isEmpty())
        report += QStringLiteral("\n  no log folder of it under the runtime folder");
    QStringList events;
    const QString pidField = QStringLiteral("\"pid\":%1,").arg(pid);
    for (const QString& line : LastLines(eventFile, 1000))
        if (line.contains(pidField))
            events.append(line.left(240));
    report += QStringLiteral("\n  last events in %1:\n    ").arg(eventFile) + events.mid(std::max(0, int(events.size()) - 8)).join(QStringLiteral("\n    "));
    return report.toStdString();
}

class RealEditorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(InitializeAddin()); }

    void SetUp() override
    {
        // New families of an earlier run would hold their names in the editor's work folder.
        QDir(RuntimeDir() + QStringLiteral("/editor-families")).removeRecursively();
        qputenv("CORVID_FAMILY_EDITOR_DIR", BinDir().toLocal8Bit());
        ASSERT_TRUE(OpenSampleInWindow(QStringLiteral("project"), m_window, m_uiDoc, m_doc));
        for (qolt::IModelView* view : qolt::IModelView::GetAllModelViews(m_doc))
            if (view->GetName() == L"1F平面")
                qolt::IUiDocumentViewManager::Get()->OpenUiView(m_uiDoc, view->GetElementId());
        const std::vector<qolt::IInstance*> caps = InstancesOf(m_doc, L"柱帽1");
        ASSERT_FALSE(caps.empty());
        m_instance = caps.front();
    }

    void TearDown() override
    {
        // Before they are ended here: why a case failed is often what became of its editor.
        if (HasFailure())
            for (qint64 pid : m_editors)
                std::cerr << EditorReport(pid, m_eventFiles[pid]) << std::endl;
        cv::InplaceEditProcessChatServer::Get()->Stop();
        for (qint64 pid : m_editors)
            EndEditor(pid);
        qolt::IUiDocumentViewManager::Get()->CloseAllUiDocuments();
        qolt::IApplication::Get()->CloseAllDocuments();
        m_window.reset();
        for (const char* name : {"CORVID_FAMILY_EDITOR_DIR", "CORVID_EDITOR_SCRIPT", "CORVID_EDITOR_EVENTS"})
            qunsetenv(name);
    }

    // The next editor follows this script and writes its events into a folder of this case.
    void ScriptEditor(const QString& name, const QString& script)
    {
        m_case = TempDir(name);
        QFile f(m_case + QStringLiteral("/editor.script"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        qputenv("CORVID_EDITOR_SCRIPT", f.fileName().toLocal8Bit());
        qputenv("CORVID_EDITOR_EVENTS", (m_case + QStringLiteral("/events.jsonl")).toLocal8Bit());
    }

    std::vector<QJsonObject> Events(const QString& name) const
    {
        return EventsNamed(ReadEventFile(m_case + QStringLiteral("/events.jsonl")), name);
    }
    bool WaitForEvent(const QString& name, int timeoutMs = 60000) const
    {
        return WaitFor([&] { return !Events(name).empty(); }, timeoutMs);
    }
    // The editor has drawn its context and the project knows its port: the edit runs in full.
    bool WaitUntilEditing() const
    {
        return WaitForEvent(QStringLiteral("context-ready")) &&
               WaitFor([] { return cv::InplaceEditProcessChatServer::Get()->GetFamilyPort() != 0; }, 60000);
    }
    // The process of this case's editor, once it has written its first event; it is ended at
    // the end of the test if it still runs.
    qint64 EditorPid()
    {
        const std::vector<QJsonObject> all = ReadEventFile(m_case + QStringLiteral("/events.jsonl"));
        const qint64 pid = all.empty() ? 0 : qint64(all.front().value(QStringLiteral("pid")).toDouble());
        if (pid > 0 && std::find(m_editors.begin(), m_editors.end(), pid) == m_editors.end()) {
            m_editors.push_back(pid);
            m_eventFiles[pid] = m_case + QStringLiteral("/events.jsonl");
        }
        return pid;
    }

    // Gone and reaped: no process, no zombie.
    static bool Gone(qint64 pid) { return !Exists(pid); }

    // Kills an editor of this test that still runs and waits until it has been reaped. A pid
    // that has been given to another process since is left alone: this test's editors run the
    // build's program and report to this process's port.
    static void EndEditor(qint64 pid)
    {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        const QByteArray program = (BinDir() + QStringLiteral("/AppComponentEditor.exe")).toLocal8Bit();
        const QByteArray receiver =
            QByteArrayLiteral("-ReadyRecieverPort") + QByteArray::number(qolt::ProcessServer::GetInstance()->GetPort());
        QByteArray line;
        if (cmdline.open(QIODevice::ReadOnly))
            line = cmdline.readAll();
        if (line.startsWith(program) && line.contains(receiver)) {
            ::kill(pid_t(pid), SIGCONT);
            ::kill(pid_t(pid), SIGKILL);
        }
        WaitFor([pid] { return Gone(pid); }, 30000);
    }

    bool Run(const std::wstring& command) { return qolt::ICommandManager::Get()->ExecuteCommand(command, {}); }

    // Runs the in-place edit of the selected 柱帽1 instance; true once the editor has written
    // its first event.
    bool StartEdit()
    {
        qolt::GraphicsNodeReferenceOwnerPtrSet refs;
        refs.insert(qolt::IGraphicsNodeReference::Create(m_instance->GetElementId(), qolt::GraphicsNodeId()));
        qolt::ISelection::Get()->ReplaceAll(m_doc, refs);
        return Run(L"cvEnterInplaceEditMode") && WaitFor([&] { return EditorPid() > 0; }, 60000);
    }

    // The level of the sample project of that name; InvalidID when there is none.
    qolt::ElementId LevelId(const std::wstring& name) const { return corvid::test::LevelId(m_doc, name); }

    // The launch of a new in-place family as the pick-origin action makes it once the user has
    // named the family, chosen its category and storey and picked the point; true once the
    // editor has written its first event.
    bool StartCreation(const std::wstring& name, const qolt::UniIdentity& category, const qolt::ElementId& workLevel,
                       const qolt::Vector3d& picked)
    {
        ComponentEditProjectState::Get()->SetWorkLevelId(workLevel);
        auto content = qolt::NewOwner<qolt::InplaceEditSharedContent>();
        content->SetCategoryId(category);
        content->SetFamilyName(name);
        content->SetInsertionPoint(picked);
        std::vector<qolt::OwnerPtr<qolt::InplaceEditSharedModelViewInfo>> views;
        UiInplaceEditModeProjectUtil::GetViewList(m_doc, views);
        content->SetViewInfos(std::move(views));
        content->SetCurrentViewName(L"1F平面");
        return UiInplaceEditModeProjectUtil::StartInplaceEditProject(m_doc, std::move(content), true) &&
               WaitFor([&] { return EditorPid() > 0; }, 60000);
    }
    bool EditRunning() const { return cv::InplaceEditProcessChatServer::Get()->IsRunning(); }

    std::unique_ptr<qolt::MainWindow> m_window;
    qolt::IUiDocument* m_uiDoc = nullptr;
    qolt::IDocument* m_doc = nullptr;
    qolt::IInstance* m_instance = nullptr; // of the in-place family 柱帽1
    QString m_case;
    std::vector<qint64> m_editors;
    std::map<qint64, QString> m_eventFiles; // of each editor in m_editors
};

} // namespace corvid::test
