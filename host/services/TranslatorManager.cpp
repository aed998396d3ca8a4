// qolt::TranslatorManager: the user texts of each context in the user's language.
#include "qolt/TranslatorManager.h"
#include "qolt/FilePathManager.h"

#include <QDir>
#include <QMutex>
#include <QTranslator>

#include <map>
#include <memory>

namespace qolt {

namespace {
struct TranslatorState {
    QMutex mutex;
    QString language;
    std::map<QString, std::unique_ptr<QTranslator>> byModule; // null entry: no file for it
};
TranslatorState& state()
{
    static TranslatorState s;
    return s;
}

// The order is the priority, since Translate stops at the first folder that yields a file; the
// environment variable therefore overrides the installed translations.
QStringList translationFolders()
{
    QStringList folders;
    const QString fromEnv = qEnvironmentVariable("CORVID_TRANSLATIONS_DIR");
    if (!fromEnv.isEmpty())
        folders << fromEnv;
    if (FilePathManager* paths = FilePathManager::Get())
        folders << QString::fromStdWString(paths->GetExecutableFolderPath()) + QStringLiteral("translations");
    const QString bin = qEnvironmentVariable("CORVID_BIN_DIR");
    if (!bin.isEmpty())
        folders << bin + QStringLiteral("/translations");
    return folders;
}
} // namespace

// The environment supplies the starting language when the manager is first obtained; SetLanguage
// replaces it later.
TranslatorManager::TranslatorManager()
{
    state().language = qEnvironmentVariable("CORVID_LANG");
}

TranslatorManager* TranslatorManager::Get()
{
    static TranslatorManager mgr;
    return &mgr;
}

std::wstring TranslatorManager::GetLanguage() const
{
    QMutexLocker lock(&state().mutex);
    return state().language.toStdWString();
}

void TranslatorManager::SetLanguage(const std::wstring& language)
{
    QMutexLocker lock(&state().mutex);
    state().language = QString::fromStdWString(language);
    state().byModule.clear();
}

std::wstring TranslatorManager::Translate(const std::wstring& module, const std::wstring& text)
{
    return Translate(module, text, std::wstring());
}

std::wstring TranslatorManager::Translate(const std::wstring& module, const std::wstring& text,
                                          const std::wstring& disambiguation)
{
    QMutexLocker lock(&state().mutex);
    if (state().language.isEmpty())
        return text;
    const QString context = QString::fromStdWString(module);
    auto it = state().byModule.find(context);
    if (it == state().byModule.end()) {
        auto translator = std::make_unique<QTranslator>();
        bool loaded = false;
        for (const QString& folder : translationFolders()) {
            if (translator->load(context + QLatin1Char('_') + state().language, folder)) {
                loaded = true;
                break;
            }
        }
        it = state().byModule.emplace(context, loaded ? std::move(translator) : nullptr).first;
    }
    if (!it->second)
        return text;
    const QByteArray ctx = context.toUtf8();
    const QByteArray src = QString::fromStdWString(text).toUtf8();
    const QByteArray comment = QString::fromStdWString(disambiguation).toUtf8();
    const QString translated =
        it->second->translate(ctx.constData(), src.constData(), comment.isEmpty() ? nullptr : comment.constData());
    return translated.isEmpty() ? text : translated.toStdWString();
}

} // namespace qolt
