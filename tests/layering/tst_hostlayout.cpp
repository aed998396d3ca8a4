// docs/host-layout.md against the tree: every platform header and host file it names exists, and
// it names every platform header.
//
// How the page names files (in backticks): a platform header by its path under platform/
// (`qolt/IFamily.h`); a host file by its path under host/ (`model/FamilyImpl.cpp`), by a path
// from the top (`host/model/LevelUtils.cpp`), or by its bare name (`Matrix4d.cpp`), which is in
// the folder of the host path named last in the same section, or in the section's folder (the
// first word of its heading) when none was named yet. In the running text of a section, outside
// its tables, a bare class name (`ChannelSecret`) names the header or source of that name.
#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

namespace {

struct LayoutNames {
    std::set<QString> platformHeaders; // under platform/
    std::set<QString> hostFiles;       // from the top of the tree
    std::set<QString> hostClasses;     // from the top, without the ending (.h or .cpp)
};

LayoutNames ReadLayout(const QString& page)
{
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    static const QRegularExpression platformHeader(QStringLiteral("^(qolt|cv|zeb|tq)/\\w+\\.h$"));
    static const QRegularExpression hostFile(QStringLiteral("^(host/)?([\\w/]+/)?\\w+\\.(h|cpp)$"));
    static const QRegularExpression className(QStringLiteral("^[A-Z]\\w+$"));
    LayoutNames names;
    QString folder;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("## "))) {
            folder = line.mid(3).section(QLatin1Char(' '), 0, 0);
            continue;
        }
        const bool inTable = line.startsWith(QLatin1Char('|'));
        auto it = quoted.globalMatch(line);
        while (it.hasNext()) {
            const QString name = it.next().captured(1);
            if (platformHeader.match(name).hasMatch()) {
                names.platformHeaders.insert(name);
            } else if (const auto m = hostFile.match(name); m.hasMatch()) {
                if (!m.captured(2).isEmpty())
                    folder = m.captured(2).chopped(1);
                const QString path = m.captured(1).isEmpty() && m.captured(2).isEmpty()
                                         ? QStringLiteral("host/%1/%2").arg(folder, name)
                                         : (m.captured(1).isEmpty() ? QStringLiteral("host/") + name : name);
                names.hostFiles.insert(path);
            } else if (!inTable && !folder.isEmpty() && className.match(name).hasMatch()) {
                names.hostClasses.insert(QStringLiteral("host/%1/%2").arg(folder, name));
            }
        }
    }
    return names;
}

QString Page()
{
    QFile file(corvid::test::SourceDir() + QStringLiteral("/docs/host-layout.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool Exists(const QString& fromTop)
{
    return QFileInfo::exists(corvid::test::SourceDir() + QLatin1Char('/') + fromTop);
}

} // namespace

TEST(HostLayout, NamesAreReadAsThePageWritesThem)
{
    const LayoutNames names = ReadLayout(QStringLiteral(
        "Intro `host/model/LevelUtils.cpp` and `qolt/...` and `docs/wire-format.md`.\n"
        "## graphics (`qolt_graphics`)\n"
        "| `graphics/Box3d.cpp`, `Matrix4d.cpp` | `qolt/Box3d.h`, `qolt/Matrix4d.h` (class `Box3d`) |\n"
        "## channel (`qolt_channel`)\n"
        "Private to the channel: `ChannelSecret`, `FrameFormat.h`, `corvid`.\n"
        "## ui (`qolt_ui`)\n"
        "| `ui/TqTitleBar.cpp` | `tq/TqTitleBar.h`, `cv/WrenUiUtils.h` (`ActionManagerImpl.h`) |\n"));
    EXPECT_EQ(names.platformHeaders,
              (std::set<QString>{QStringLiteral("qolt/Box3d.h"), QStringLiteral("qolt/Matrix4d.h"),
                                 QStringLiteral("tq/TqTitleBar.h"), QStringLiteral("cv/WrenUiUtils.h")}));
    EXPECT_EQ(names.hostFiles,
              (std::set<QString>{QStringLiteral("host/model/LevelUtils.cpp"), QStringLiteral("host/graphics/Box3d.cpp"),
                                 QStringLiteral("host/graphics/Matrix4d.cpp"), QStringLiteral("host/channel/FrameFormat.h"),
                                 QStringLiteral("host/ui/TqTitleBar.cpp"), QStringLiteral("host/ui/ActionManagerImpl.h")}));
    EXPECT_EQ(names.hostClasses, (std::set<QString>{QStringLiteral("host/channel/ChannelSecret")}));
}

TEST(HostLayout, EveryFileThePageNamesExists)
{
    const QString page = Page();
    ASSERT_FALSE(page.isEmpty()) << "docs/host-layout.md is missing or empty";
    const LayoutNames names = ReadLayout(page);
    ASSERT_FALSE(names.hostFiles.empty());
    for (const QString& header : names.platformHeaders)
        EXPECT_TRUE(Exists(QStringLiteral("platform/") + header)) << "named but missing: platform/" << header.toStdString();
    for (const QString& file : names.hostFiles)
        EXPECT_TRUE(Exists(file)) << "named but missing: " << file.toStdString();
    for (const QString& name : names.hostClasses)
        EXPECT_TRUE(Exists(name + QStringLiteral(".h")) || Exists(name + QStringLiteral(".cpp")))
            << "named but missing: " << name.toStdString() << ".h or .cpp";
}

TEST(HostLayout, EveryPlatformHeaderIsListed)
{
    const LayoutNames names = ReadLayout(Page());
    const QString platform = corvid::test::SourceDir() + QStringLiteral("/platform/");
    int headers = 0;
    QDirIterator it(platform, {QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString header = it.next().mid(platform.size());
        ++headers;
        EXPECT_TRUE(names.platformHeaders.count(header) == 1) << "not in docs/host-layout.md: platform/" << header.toStdString();
    }
    EXPECT_GT(headers, 0) << "no platform headers under " << platform.toStdString();
}
