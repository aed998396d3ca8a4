// The host's own user texts and their translation.
#include "UiText.h"

#include "qolt/TranslatorManager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstdio>

namespace qolt {

QString UiText(const char* text)
{
    return QString::fromStdWString(
        TranslatorManager::Get()->Translate(L"corvid", QString::fromUtf8(text).toStdWString()));
}

QString UiText(const char* text, const char* disambiguation)
{
    return QString::fromStdWString(TranslatorManager::Get()->Translate(
        L"corvid", QString::fromUtf8(text).toStdWString(), QString::fromUtf8(disambiguation).toStdWString()));
}

void UseInterfaceLanguageForDates()
{
    const QString language = qEnvironmentVariable("CORVID_LANG");
    if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_")))
        return;
    if (qEnvironmentVariableIsEmpty("LC_ALL"))
        qputenv("LC_TIME", "zh_CN.UTF-8");
}

bool ExplainMissingDisplay(const char* program, const char* advice)
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(':'), 0, 0);
    QString problem;
    if (platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) {
        const QString display = qEnvironmentVariable("DISPLAY");
        if (display.isEmpty()) {
            problem = QStringLiteral("no display (DISPLAY is not set)");
        } else if (display.startsWith(QLatin1Char(':'))) {
            // A local display ":<n>[.<screen>]" is served on the socket /tmp/.X11-unix/X<n>.
            const QString number = display.mid(1).section(QLatin1Char('.'), 0, 0);
            if (!QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X") + number))
                problem = QStringLiteral("the display %1 cannot be reached").arg(display);
        }
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            problem = QStringLiteral("no Wayland display (WAYLAND_DISPLAY is not set)");
    }
    if (problem.isEmpty())
        return false;
    std::fprintf(stderr, "%s: %s; %s\n", program, qPrintable(problem), advice);
    return true;
}

void InstallQtTranslations()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QString language = QString::fromStdWString(TranslatorManager::Get()->GetLanguage());
    if (language.isEmpty())
        language = QStringLiteral("zh_CN");
    // Qt's built-in texts are English already, so "en" and "en_US" end here without a translator.
    if (language == QLatin1String("en") || language.startsWith(QLatin1String("en_")))
        return;
    // qtbase holds the texts of the widgets and dialogs; the translator lives as long as the
    // application.
    auto* translator = new QTranslator(app);
    // For zh_CN this loads qtbase_zh_CN; if that fails, Qt's texts silently stay untranslated.
    if (translator->load(QStringLiteral("qtbase_") + language, QLibraryInfo::location(QLibraryInfo::TranslationsPath)))
        app->installTranslator(translator);
    else
        delete translator;
}

} // namespace qolt
