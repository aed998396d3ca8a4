#include "AddinLoader.h"
#include "Output.h"
#include "ScriptRunner.h"
#include "TransactionWatcher.h"

#include "qolt/ChannelTrace.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/FilePathManager.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/JournalUtils.h"
#include "qolt/LogManager.h"
#include "qolt/ProcessServer.h"
#include "qolt/UiCommonDialog.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

#include <memory>

namespace {

void out(const QString& line)
{
    corvid::Output::Get().Line(line);
}

void printCommands()
{
    auto* manager = qolt::ICommandManager::Get();
    for (const std::wstring& id : manager->GetCommandIds()) {
        qolt::ICommand* command = manager->GetCommand(id);
        out(QStringLiteral("command %1 %2 enabled=%3 visible=%4")
                .arg(QString::fromStdWString(manager->GetModuleOfCommand(id)), QString::fromStdWString(id))
                .arg(command->IsEnabled() ? 1 : 0)
                .arg(command->IsVisible() ? 1 : 0));
    }
}

QString actionName(const qolt::IAction& action)
{
    const QString id = QString::fromStdWString(action.GetCommandId());
    return id.isEmpty() ? QStringLiteral("-") : id;
}

// Every debug warning, message box, action and selection change, one line each.
void installReporters()
{
    qolt::UiCommonDialog::AddObserver([](const qolt::UiCommonDialog::Record& r) {
        out(QStringLiteral("messagebox title=\"%1\" text=\"%2\" buttons=%3 answer=%4%5")
                .arg(QString::fromStdWString(r.title), QString::fromStdWString(r.text))
                .arg(r.buttons)
                .arg(int(r.answer))
                .arg(r.scripted ? QStringLiteral(" scripted") : QString()));
    });
    qolt::DebugMessageMgr::GetDebugMessageMgr()->AddListener(
        [](const qolt::DebugWarning& w) { out(QStringLiteral("debugwarn %1").arg(QString::fromStdWString(w.message))); });
    qolt::IActionManager::Get()->AddObserver([](qolt::IActionManager::Event event, const qolt::IAction& action) {
        switch (event) {
        case qolt::IActionManager::Event::Started:
            out(QStringLiteral("action started command=%1").arg(actionName(action)));
            break;
        case qolt::IActionManager::Event::Finished:
            out(QStringLiteral("action finished command=%1 status=%2")
                    .arg(actionName(action))
                    .arg(int(action.GetActionOutput().finishStatus)));
            break;
        case qolt::IActionManager::Event::Cancelled:
            out(QStringLiteral("action cancelled command=%1").arg(actionName(action)));
            break;
        case qolt::IActionManager::Event::PromptChanged:
            out(QStringLiteral("prompt %1").arg(QString::fromStdWString(action.GetPromptMessage())));
            break;
        }
    });
    qolt::ChannelTrace::AddObserver([](const qolt::ChannelTraceEvent& e) {
        const bool sent = e.direction == qolt::ChannelTraceEvent::Direction::Sent;
        out(QStringLiteral("channel %1 port=%2 function=%3 operation=%4 content=%5%6%7")
                .arg(sent ? QStringLiteral("sent") : QStringLiteral("received"))
                .arg(e.port)
                .arg(e.functionType)
                .arg(e.operationType)
                .arg(e.className.empty() ? QStringLiteral("none") : QString::fromStdWString(e.className))
                .arg(e.sharedMemory ? QStringLiteral(" shared-memory") : QString())
                .arg(e.ok ? QString() : sent ? QStringLiteral(" not-written") : QStringLiteral(" no-handler")));
    });
    qolt::ISelection::Get()->AddObserver([](const qolt::IDocument* document) {
        QStringList ids;
        for (const auto& ref : qolt::ISelection::Get()->GetSelectedObjects(document))
            if (ref)
                ids << QString::number(ref->GetElementId().AsInt64());
        out(QStringLiteral("selection doc=%1 ids=%2")
                .arg(QString::fromStdWString(qolt::DocumentPathUtils::GetProjectFileName(document)),
                     ids.isEmpty() ? QStringLiteral("none") : ids.join(QLatin1Char(','))));
    });
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvid"));
    qolt::LogManager::SetApplicationName(L"corvid");

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvid building modeller"));
    parser.addHelpOption();
    QCommandLineOption addinsOption(QStringLiteral("addins"), QStringLiteral("Folder of add-in libraries."),
                                    QStringLiteral("folder"));
    QCommandLineOption listOption(QStringLiteral("list-commands"), QStringLiteral("Print the registered commands."));
    QCommandLineOption runOption(QStringLiteral("run"), QStringLiteral("Run a command by id."), QStringLiteral("id"));
    QCommandLineOption paramOption(QStringLiteral("param"), QStringLiteral("Parameter key=value for --run."),
                                   QStringLiteral("key=value"));
    QCommandLineOption scriptOption(QStringLiteral("script"), QStringLiteral("Run a script (docs/scripting.md)."),
                                    QStringLiteral("file"));
    QCommandLineOption headlessOption(QStringLiteral("headless"),
                                      QStringLiteral("Never show a window or a modal box; scripts answer them."));
    QCommandLineOption replayOption(QStringLiteral("replay"), QStringLiteral("Run as a journal replay."));
    parser.addOptions({addinsOption, listOption, runOption, paramOption, scriptOption, headlessOption, replayOption});
    parser.addPositionalArgument(QStringLiteral("projects"), QStringLiteral("Project files to open."), QStringLiteral("[file...]"));
    parser.process(app);

    const bool headless = parser.isSet(headlessOption) || qolt::UiCommonDialog::IsHeadless();
    qolt::UiCommonDialog::SetHeadless(headless);
    if (parser.isSet(replayOption))
        qolt::JournalUtils::SetInReplay(true);

    installReporters();

    // Add-ins register their message handlers with the process server in InitializeAddin.
    if (!qolt::ProcessServer::GetInstance())
        out(QStringLiteral("error processserver unavailable"));

    auto window = std::make_unique<qolt::MainWindow>();
    corvid::TransactionWatcher watcher;
    // Offscreen runs show the window too (nothing appears): the views then have their real sizes.
    if (!parser.isSet(headlessOption))
        window->show();

    const QString addinFolder = parser.isSet(addinsOption)
        ? parser.value(addinsOption)
        : QString::fromStdWString(qolt::FilePathManager::Get()->GetExecutableFolderPath()) + QStringLiteral("addins");
    corvid::AddinLoader loader;
    QStringList errors;
    loader.LoadFolder(addinFolder, &errors);
    for (const QString& e : errors)
        out(QStringLiteral("addin-error %1").arg(e));
    for (const auto& a : loader.Addins())
        out(QStringLiteral("addin %1 initialized=%2").arg(QFileInfo(a.path).fileName()).arg(a.initialized ? 1 : 0));
    window->UpdateCommandMenu();

    int exitCode = 0;
    for (const QString& path : parser.positionalArguments()) {
        QString error;
        if (qolt::IUiDocument* opened = window->OpenProject(path, &error))
            out(QStringLiteral("opened %1 doc=%2")
                    .arg(QString::fromStdWString(qolt::DocumentPathUtils::GetProjectFileName(opened->GetDbDocument())))
                    .arg(opened->GetId()));
        else {
            out(QStringLiteral("error open %1: %2").arg(path, error));
            exitCode = 1;
        }
    }
    watcher.Check();

    if (parser.isSet(listOption))
        printCommands();

    if (parser.isSet(runOption)) {
        qolt::CommandParameters params;
        for (const QString& kv : parser.values(paramOption)) {
            const int eq = kv.indexOf(QLatin1Char('='));
            if (eq > 0)
                params[kv.left(eq).toStdWString()] = qolt::CommandParameterValue(kv.mid(eq + 1).toStdWString());
        }
        const bool ran = qolt::ICommandManager::Get()->ExecuteCommand(parser.value(runOption).toStdWString(), params);
        out(QStringLiteral("run %1 result=%2").arg(parser.value(runOption)).arg(ran ? 1 : 0));
        watcher.Check();
    }

    if (parser.isSet(scriptOption)) {
        corvid::ScriptRunner runner(window.get(), &watcher);
        const int code = runner.RunFile(parser.value(scriptOption));
        if (code != 0)
            exitCode = code;
        out(QStringLiteral("script done exit=%1").arg(code));
    } else if (!headless && !parser.isSet(listOption) && !parser.isSet(runOption)) {
        exitCode = app.exec();
    }

    // Tear down in the order things were built: actions and views go before the add-ins that
    // may own them, the documents after.
    qolt::IActionManager::Get()->CancelAllActions();
    qolt::IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    window.reset();
    loader.UnloadAll();
    out(QStringLiteral("unloaded"));
    if (parser.isSet(listOption))
        printCommands();
    if (qolt::IApplication* application = qolt::IApplication::Get())
        application->CloseAllDocuments();
    return exitCode;
}
