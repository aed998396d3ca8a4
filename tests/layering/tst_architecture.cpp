// docs/architecture.md against the tree: every file of the add-in and the family editor it names
// exists, and it names every header there and every source that has no header of its name.
//
// How the page names files (in backticks): by the path from the top (`module/addin/X.h`), or by
// the bare name (`X.h`) in a section whose heading names its folder in backticks
// (### `module/addin/`).
#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace {

// The files the page names, by their paths from the top.
std::set<QString> NamedFiles(const QString& page)
{
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression folderHeading(QStringLiteral("^#+ .*`((module|editor)/[\\w/]*)`"));
    static const QRegularExpression fromTop(QStringLiteral("^(module|editor)/[\\w/]+\\.(h|cpp|ui)$"));
    static const QRegularExpression bare(QStringLiteral("^\\w+\\.(h|cpp|ui)$"));
    std::set<QString> files;
    QString folder;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#'))) {
            const auto heading = folderHeading.match(line);
            folder = heading.hasMatch() ? heading.captured(1) : QString();
            if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
                folder += QLatin1Char('/');
            continue;
        }
        auto it = quoted.globalMatch(line);
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            if (fromTop.match(name).hasMatch())
                files.insert(name);
            else if (!folder.isEmpty() && bare.match(name).hasMatch())
                files.insert(folder + name);
        }
    }
    return files;
}

QString Page()
{
    QFile file(corvid::test::SourceDir() + QStringLiteral("/docs/architecture.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(Architecture, NamesAreReadAsThePageWritesThem)
{
    const std::set<QString> files = NamedFiles(QStringLiteral(
        "Intro `module/process/A.cpp`, `B.h` and `docs/host-layout.md`.\n"
        "### `module/addin/`\n"
        "| `C.h` | `qolt::C`, `editor/D.h` |\n"
        "### `editor/`\n"
        "| `main.cpp` | the program |\n"
        "## Threads\n"
        "`E.h` names no file here.\n"));
    EXPECT_EQ(files, (std::set<QString>{QStringLiteral("module/process/A.cpp"), QStringLiteral("module/addin/C.h"),
                                        QStringLiteral("editor/D.h"), QStringLiteral("editor/main.cpp")}));
}

TEST(Architecture, EveryFileThePageNamesExists)
{
    const QString page = Page();
    ASSERT_FALSE(page.isEmpty()) << "docs/architecture.md is missing or empty";
    const std::set<QString> files = NamedFiles(page);
    ASSERT_FALSE(files.empty());
    for (const QString& file : files)
        EXPECT_TRUE(QFileInfo::exists(corvid::test::SourceDir() + QLatin1Char('/') + file))
            << "named but missing: " << file.toStdString();
}

TEST(Architecture, EveryHeaderAndLoneSourceIsNamed)
{
    const std::set<QString> files = NamedFiles(Page());
    const QString top = corvid::test::SourceDir() + QLatin1Char('/');
    int seen = 0;
    for (const char* folder : {"module", "editor"}) {
        QDirIterator it(top + QLatin1String(folder), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++seen;
            if (path.endsWith(QLatin1String(".cpp")) && QFileInfo::exists(path.chopped(4) + QStringLiteral(".h")))
                continue;
            const QString file = path.mid(top.size());
            EXPECT_EQ(files.count(file), 1u) << "not in docs/architecture.md: " << file.toStdString();
        }
    }
    EXPECT_GT(seen, 0) << "no sources under " << top.toStdString();
}
