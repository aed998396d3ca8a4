// corvid's main: the command line, the window or a headless run, the add-ins and the script.
#include "AddinLoader.h"
#include "FamilyDocumentCommands.h"
#include "Output.h"
#include "ScriptRunner.h"
#include "TransactionWatcher.h"
#include "WindowStateWatcher.h"

#include "channel/SharedMemoryHandoff.h"
#include "core/ProcessLimits.h"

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
#include "ui/DeferredIcon.h"
#include "ui/MainWindow.h"
#include "ui/OutcomeTracker.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

#include <clocale>
#include <cstdio>

#include <memory>

namespace {

void out(const QString& line)
{
    corvid::Output::Get().Line(line);
}

// main calls this after the add-ins are loaded and again after they are unloaded. The second list
// thus shows which commands outlive them.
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

// An action that no command started has an empty id. The "-" keeps the field filled, so the report
// line can still be split by its spaces.
QString actionName(const qolt::IAction& action)
{
    const QString id = QString::fromStdWString(action.GetCommandId());
    return id.isEmpty() ? QStringLiteral("-") : id;
}

// Every debug warning, message box, action and selection change, one line each.
void installReporters()
{
    // The last three places are filled with nothing unless they apply, so a plain box has no
    // trailing fields. Line breaks in the detail become spaces to keep it from splitting the
    // record.
    qolt::UiCommonDialog::AddObserver([](const qolt::UiCommonDialog::Record& r) {
        out(QStringLiteral("messagebox title=\"%1\" text=\"%2\" buttons=%3 answer=%4%5%6%7")
                .arg(QString::fromStdWString(r.title), QString::fromStdWString(r.text))
                .arg(r.buttons)
                .arg(int(r.answer))
                .arg(r.scripted ? QStringLiteral(" scripted") : QString(),
                     r.icon == 3 ? QStringLiteral(" icon=error") : QString(),
                     r.detail.empty() ? QString()
                                      : QStringLiteral(" detail=\"%1\"")
                                            .arg(QString::fromStdWString(r.detail).replace(QLatin1Char('\n'), QLatin1Char(' ')))));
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
    // One failure flag reads differently by direction: a sent message with ok false was
    // "not-written", a received one had "no-handler".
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
    // The observer is told only the document, so the ids are fetched anew. Null references are
    // skipped, and an empty selection prints "none" rather than an empty field.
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

// Shared by the two parses, the early one in checkCommandLine and the one in main, so both know
// the same options. An option added here must also go into the list in AddTo, or the parsers will
// not accept it.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption addins{QStringLiteral("addins"), QStringLiteral("Folder of add-in libraries."),
                              QStringLiteral("folder")};
    QCommandLineOption list{QStringLiteral("list-commands"), QStringLiteral("Print the registered commands.")};
    QCommandLineOption run{QStringLiteral("run"), QStringLiteral("Run a command by id."), QStringLiteral("id")};
    QCommandLineOption param{QStringLiteral("param"), QStringLiteral("Parameter key=value for --run."),
                             QStringLiteral("key=value")};
    QCommandLineOption script{QStringLiteral("script"), QStringLiteral("Run a script (docs/scripting.md)."),
                              QStringLiteral("file")};
    QCommandLineOption headless{QStringLiteral("headless"),
                                QStringLiteral("Never show a window or a modal box; scripts answer them.")};
    QCommandLineOption replay{QStringLiteral("replay"), QStringLiteral("Run as a journal replay.")};
    QCommandLineOption steps{QStringLiteral("list-steps"), QStringLiteral("Print the verbs of the script form and exit.")};

    void AddTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(QStringLiteral("Corvid building modeller"));
        parser.addOptions({help, addins, list, run, param, script, headless, replay, steps});
        parser.addPositionalArgument(QStringLiteral("projects"), QStringLiteral("Project files to open."),
                                     QStringLiteral("[file...]"));
    }
};

// The arguments as QCoreApplication gives them, before there is one: decoded in the locale it
// sets up, without the script debugger's option, which it takes for itself.
QStringList argumentsOf(int argc, char** argv)
{
    // Without this the program runs in the "C" locale, and fromLocal8Bit could read a path with
    // non-ASCII letters differently from the later parse.
    std::setlocale(LC_ALL, "");
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        // One of two leading dashes is dropped, so a single comparison covers both spellings. Just
        // the copy is changed: the list receives argv[i] as it was given.
        const QByteArray arg = QByteArray(argv[i]).startsWith("--") ? QByteArray(argv[i] + 1) : QByteArray(argv[i]);
        if (i > 0 && (arg == "-qmljsdebugger" || arg.startsWith("-qmljsdebugger=")))
            continue;
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

// Reads the command line before any window system is touched, so that --help, a wrong option
// and a missing add-in folder need no display. Returns -1 to go on, else the exit code. Only the
// help needs an application object (it names the program as that has it), so a start that goes
// on makes none here.
int checkCommandLine(int argc, char** argv)
{
    QCommandLineParser parser;
    Options options;
    options.AddTo(parser);
    // parse reports problems through its result, while process would print and end the program by
    // itself. That leaves the exit codes and output streams to this function.
    const bool parsed = parser.parse(argumentsOf(argc, argv));
    if (!parsed || parser.isSet(options.help)) {
        // Lives only inside this block, and both ways out of it return. It therefore never
        // coexists with the QApplication that main creates, as Qt permits one application object
        // at a time.
        QCoreApplication probe(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("corvid"));
        if (!parsed) {
            // A wrong option gives its message and the help on stderr with exit code 2. A
            // requested help goes to stdout with 0, so it can be piped. If both occur, the error
            // wins.
            std::fprintf(stderr, "corvid: %s\n\n%s", qPrintable(parser.errorText()), qPrintable(parser.helpText()));
            return 2;
        }
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    // Needs just the static table, so it is answered without an application object, window or
    // add-ins.
    if (parser.isSet(options.steps)) {
        for (const corvid::ScriptRunner::Step& step : corvid::ScriptRunner::Steps())
            std::printf("verb %s\n", step.verb);
        return 0;
    }
    // Checks only a folder named on the command line. The default folder next to the program is
    // not looked at here, so its absence does not end the start at this point.
    if (parser.isSet(options.addins) && !QFileInfo(parser.value(options.addins)).isDir()) {
        std::fprintf(stderr, "corvid: the add-in folder %s does not exist\n", qPrintable(parser.value(options.addins)));
        return 2;
    }
    // Must happen before the QApplication is constructed, since that is when Qt picks its platform
    // plugin. A platform already chosen in the environment is left alone.
    if (parser.isSet(options.headless) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return -1;
}

// The platform name is known only after the application object exists, so this cannot be used in
// checkCommandLine.
bool isOffscreenPlatform()
{
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

} // namespace

int main(int argc, char** argv)
{
    // Help, list-steps and errors end here with 0 or 2. Only -1 lets the start go on.
    const int early = checkCommandLine(argc, argv);
    if (early >= 0)
        return early;

    // Has to precede the QApplication, whose constructor ends the process when it cannot reach a
    // display. Here the user still gets an explanation and a plain exit code.
    if (qolt::ExplainMissingDisplay("corvid", "run it with --headless, or with QT_QPA_PLATFORM=offscreen to draw "
                                              "its windows without showing them"))
        return 2;

    qolt::RaiseOpenFileLimit();
    qolt::UseInterfaceLanguageForDates();
    QApplication app(argc, argv);
    // The style's standard icons are read when first drawn (a menu bar builds without image files).
    qolt::DeferStandardIcons();
    QApplication::setApplicationName(QStringLiteral("corvid"));
    qolt::LogManager::SetApplicationName(L"corvid");
    qolt::InstallQtTranslations();
    qolt::channel::RemoveLeftoversOfEndedProcesses();

    QCommandLineParser parser;
    Options options;
    options.AddTo(parser);
    // The result is not tested because checkCommandLine has already accepted this command line.
    // Here the arguments come from the application object, which has taken out the options meant
    // for Qt.
    parser.parse(QCoreApplication::arguments());
    const QCommandLineOption& addinsOption = options.addins;
    const QCommandLineOption& listOption = options.list;
    const QCommandLineOption& runOption = options.run;
    const QCommandLineOption& paramOption = options.param;
    const QCommandLineOption& scriptOption = options.script;
    const QCommandLineOption& headlessOption = options.headless;
    const QCommandLineOption& replayOption = options.replay;

    // Either source is enough: the option or a headless state that UiCommonDialog already has. The
    // result is written back, so the dialogs and this function agree.
    const bool headless = parser.isSet(headlessOption) || qolt::UiCommonDialog::IsHeadless();
    qolt::UiCommonDialog::SetHeadless(headless);
    if (parser.isSet(replayOption))
        qolt::JournalUtils::SetInReplay(true);

    // Installed before the window and the add-ins exist, so whatever they report while starting up
    // is printed too.
    installReporters();

    // Add-ins register their message handlers with the process server in InitializeAddin.
    if (!qolt::ProcessServer::GetInstance())
        out(QStringLiteral("error processserver unavailable"));

    // Held by pointer and not as a plain local, because the teardown must destroy it before the
    // add-in libraries are unloaded and not at the end of main.
    auto window = std::make_unique<qolt::MainWindow>();
    // The status bar's outcomes, on stdout as well; the channel tells the window's outcome
    // tracker which messages went out and which road-ending messages are being handled.
    QObject::connect(window.get(), &qolt::MainWindow::StatusOutcomeChanged,
                     [](const QString& text) { out(QStringLiteral("status %1").arg(text)); });
    // A plain pointer obtained from the window and captured by both observers below. They must be
    // removed before the window goes, which the teardown does, and for that their numbers are
    // kept.
    qolt::OutcomeTracker* outcomes = window->GetOutcomeTracker();
    const int sentObserver = qolt::ChannelTrace::AddObserver([outcomes](const qolt::ChannelTraceEvent& e) {
        if (e.direction == qolt::ChannelTraceEvent::Direction::Sent)
            outcomes->OnChannelSent(e.functionType, e.ok);
    });
    const int dispatchObserver = qolt::ChannelTrace::AddDispatchObserver(
        [outcomes](bool begin, std::int32_t functionType, std::int32_t operationType) {
            outcomes->OnChannelDispatch(begin, functionType, operationType);
        });
    // Created after the application object because its constructor looks for the event dispatcher,
    // and before projects are opened so that it can follow them from the start.
    corvid::TransactionWatcher watcher;
    corvid::WindowStateWatcher windowWatcher(window.get());
    // Offscreen runs show the window at once (nothing appears): the views then have their real
    // sizes. On a display it shows once the projects are open, with the open project's views.
    const bool showsWindow = !parser.isSet(headlessOption);
    if (showsWindow && isOffscreenPlatform())
        window->show();

    // corvid's own commands come before the add-ins'.
    corvid::RegisterFamilyDocumentCommands();

    // The default is joined without a separator, so the executable's folder path must end with
    // one.
    const QString addinFolder = parser.isSet(addinsOption)
        ? parser.value(addinsOption)
        : QString::fromStdWString(qolt::FilePathManager::Get()->GetExecutableFolderPath()) + QStringLiteral("addins");
    corvid::AddinLoader loader;
    QStringList errors;
    // Failures are collected and printed, and the start goes on: an add-in that does not load
    // leaves the exit code as it is.
    loader.LoadFolder(addinFolder, &errors);
    for (const QString& e : errors)
        out(QStringLiteral("addin-error %1").arg(e));
    for (const auto& a : loader.Addins())
        out(QStringLiteral("addin %1 initialized=%2").arg(QFileInfo(a.path).fileName()).arg(a.initialized ? 1 : 0));
    // Comes after the loading, when the add-ins' commands are registered and can be listed in the
    // menu.
    window->UpdateCommandMenu();

    int exitCode = 0;
    QStringList openProblems;
    // A project that cannot be opened does not keep the next from being tried. It sets the exit
    // code to 1, and its text is kept so that the boxes come after the window is shown.
    for (const QString& path : parser.positionalArguments()) {
        QString error;
        if (qolt::IUiDocument* opened = window->OpenProject(path, &error)) {
            out(QStringLiteral("opened %1 doc=%2")
                    .arg(QString::fromStdWString(qolt::DocumentPathUtils::GetProjectFileName(opened->GetDbDocument())))
                    .arg(opened->GetId()));
        } else {
            out(QStringLiteral("error open %1: %2").arg(path, error));
            exitCode = 1;
            openProblems << qolt::UiText("无法打开项目“%1”：\n%2").arg(QDir::toNativeSeparators(path), error);
        }
    }
    // Records the opened projects' undo state as a base, since the event loop has not necessarily
    // run yet. Without it, a --run command would make its commit before the watcher's first sight
    // of the document, and the commit would go unreported.
    watcher.Check();
    if (showsWindow && !window->isVisible())
        window->show();
    // With windows a person reads why over the window, which stays open (empty when nothing
    // opened) for opening another project.
    if (!headless)
        for (const QString& problem : openProblems)
            QMessageBox::critical(window.get(), qolt::UiText("打开项目"), problem);

    if (parser.isSet(listOption))
        printCommands();

    if (parser.isSet(runOption)) {
        qolt::CommandParameters params;
        for (const QString& kv : parser.values(paramOption)) {
            const int eq = kv.indexOf(QLatin1Char('='));
            // A --param without "=" or with nothing before it is passed over, whereas the script's
            // run step fails on it. The value starts after the first "=" and may contain others.
            if (eq > 0)
                params[kv.left(eq).toStdWString()] = qolt::CommandParameterValue(kv.mid(eq + 1).toStdWString());
        }
        const bool ran = qolt::ICommandManager::Get()->ExecuteCommand(parser.value(runOption).toStdWString(), params);
        out(QStringLiteral("run %1 result=%2").arg(parser.value(runOption)).arg(ran ? 1 : 0));
        if (!ran)
            exitCode = 1;
        // No event loop follows a --run in many cases, so the command's transaction is reported
        // here.
        watcher.Check();
    }

    if (parser.isSet(scriptOption)) {
        // The runner gets the watcher along with the window, so that it can ask for transaction
        // reports without waiting for the event loop to idle.
        corvid::ScriptRunner runner(window.get(), &watcher);
        const int code = runner.RunFile(parser.value(scriptOption));
        // A script that ends with 0 does not hide an earlier failure: after a project that did not
        // open, the exit code stays 1. A code other than 0 replaces it.
        if (code != 0)
            exitCode = code;
        out(QStringLiteral("script done exit=%1").arg(code));
    } else if (!headless && !parser.isSet(listOption) && !parser.isSet(runOption)) {
        // Reached only with windows and when nothing else was asked for: --list-commands, --run,
        // --script and headless runs do their work and end. The loop's result replaces the exit
        // code of a failed open, which the user has seen in a box.
        exitCode = app.exec();
    }

    // Tear down in the order things were built: actions and views go before the add-ins that
    // may own them, the documents after.
    qolt::IActionManager::Get()->CancelAllActions();
    qolt::IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    // Both observers call into the tracker obtained from the window, so they go before
    // window.reset(). A message sent during the unloading would otherwise reach a destroyed
    // object.
    qolt::ChannelTrace::RemoveObserver(sentObserver);
    qolt::ChannelTrace::RemoveDispatchObserver(dispatchObserver);
    window.reset();
    // The window is gone by now, so no widget or view is left that would need code from the
    // libraries being unloaded.
    loader.UnloadAll();
    out(QStringLiteral("unloaded"));
    // With --list-commands, this second list shows what remains registered once the add-ins are
    // out.
    if (parser.isSet(listOption))
        printCommands();
    if (qolt::IApplication* application = qolt::IApplication::Get())
        application->CloseAllDocuments();
    return exitCode;
}
