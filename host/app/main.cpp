#include "AddinLoader.h"

#include "cv/CmdStatusUtils.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/FilePathManager.h"
#include "qolt/ICommandManager.h"
#include "qolt/LogManager.h"
#include "qolt/UiCommonDialog.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QTextStream>

#include <cstdio>

namespace {

QTextStream& out()
{
    static QTextStream s(stdout);
    return s;
}

void printCommands()
{
    auto* manager = qolt::ICommandManager::Get();
    for (const std::wstring& id : manager->GetCommandIds()) {
        qolt::ICommand* command = manager->GetCommand(id);
        out() << "command " << QString::fromStdWString(manager->GetModuleOfCommand(id)) << ' '
              << QString::fromStdWString(id) << " enabled=" << (command->IsEnabled() ? 1 : 0)
              << " visible=" << (command->IsVisible() ? 1 : 0) << '\n';
    }
    out().flush();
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
    parser.addOptions({addinsOption, listOption, runOption, paramOption});
    parser.process(app);

    qolt::UiCommonDialog::AddObserver([](const qolt::UiCommonDialog::Record& r) {
        out() << "messagebox title=\"" << QString::fromStdWString(r.title) << "\" text=\""
              << QString::fromStdWString(r.text) << "\" buttons=" << r.buttons << " answer=" << int(r.answer)
              << '\n';
        out().flush();
    });
    qolt::DebugMessageMgr::GetDebugMessageMgr()->AddListener([](const qolt::DebugWarning& w) {
        out() << "debugwarn " << QString::fromStdWString(w.message) << '\n';
        out().flush();
    });

    const QString addinFolder = parser.isSet(addinsOption)
        ? parser.value(addinsOption)
        : QString::fromStdWString(qolt::FilePathManager::Get()->GetExecutableFolderPath()) + QStringLiteral("addins");

    corvid::AddinLoader loader;
    QStringList errors;
    loader.LoadFolder(addinFolder, &errors);
    for (const QString& e : errors)
        out() << "addin-error " << e << '\n';
    for (const auto& a : loader.Addins())
        out() << "addin " << QFileInfo(a.path).fileName() << " initialized=" << (a.initialized ? 1 : 0) << '\n';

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
        out() << "run " << parser.value(runOption) << " result=" << (ran ? 1 : 0) << '\n';
    }

    loader.UnloadAll();
    out() << "unloaded\n";
    if (parser.isSet(listOption))
        printCommands();
    out().flush();
    return 0;
}
