// The host's own user texts and their translation.
#include "UiText.h"

#include "qolt/TranslatorManager.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace qolt {

QString UiText(const char* text)
{
    return QString::fromStdWString(
        TranslatorManager::Get()->Translate(L"corvid", QString::fromUtf8(text).toStdWString()));
}

void InstallQtTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QString language = QString::fromStdWString(TranslatorManager::Get()->GetLanguage());
    if (language.isEmpty())
        language = QStringLiteral("zh_CN");
    if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_")))
        return;
    // qtbase holds the texts of the widgets and dialogs; the translator lives as long as the
    // application.
    auto* translator = new QTranslator(app);
    if (translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app->installTranslator(translator);
    else
        delete translator;
}

} // namespace qolt
