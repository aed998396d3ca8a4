// corvid-scenes <output folder> <source folder>: the family editor with a sample family, and the
// question a load asks when the project has a family of that name, as pictures (PNG). Meant for
// the offscreen platform; the Chinese texts need a CJK font (fonts-wqy-microhei).
#include "EditorMainWindow.h"
#include "FamilySession.h"

#include "qolt/TranslatorManager.h"
#include "qolt/UiCommonDialog.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Lets layouts and paints settle: the picture shows what a person would see.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool save(QWidget* widget, const QString& path)
{
    settle();
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "corvid-scenes: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

bool editorScene(const QString& out, const QString& source)
{
    // A copy: the scene changes a value and must not touch the sample.
    const QString work = QDir(out).absoluteFilePath(QStringLiteral(".scenes"));
    QDir().mkpath(work);
    const QString family = work + QStringLiteral("/柱帽1.cvfam");
    QFile::remove(family);
    if (!QFile::copy(source + QStringLiteral("/samples/families/柱帽1.cvfam"), family)) {
        std::fprintf(stderr, "corvid-scenes: cannot copy the sample family\n");
        return false;
    }
    cv::FamilySession session;
    cv::EditorMainWindow window(&session);
    window.resize(1000, 600);
    window.show();
    QString error;
    if (!session.Open(family, &error)) {
        std::fprintf(stderr, "corvid-scenes: %s\n", qPrintable(error));
        return false;
    }
    session.AddType(QStringLiteral("加高型"), &error);
    window.ShowNotice(QStringLiteral("已打开 柱帽1.cvfam"));
    const bool ok = save(&window, out + QStringLiteral("/family-editor.png"));
    QDir(work).removeRecursively();
    return ok;
}

bool questionScene(const QString& out)
{
    // The box is modal: picture it once it shows, then answer it as Esc would.
    bool ok = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ok = save(box, out + QStringLiteral("/overwrite-question.png"));
            box->close();
        }
    });
    qolt::UiCommonDialog::SetHeadless(false);
    const auto tr = [](const wchar_t* text) { return qolt::TranslatorManager::Get()->Translate(L"TqUiInplaceEdit", text); };
    qolt::UiCommonDialog::ShowMessageBox(tr(L"载入构件"), tr(L"构件已被载入，是否覆盖？"), 14);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qolt::InstallQtTranslations();
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvid-scenes <output folder> <source folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString source = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);
    const bool editor = editorScene(out, source);
    const bool question = questionScene(out);
    return editor && question ? 0 : 1;
}
