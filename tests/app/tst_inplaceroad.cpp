// The in-place road end to end: corvid with the add-in opens a copy of the sample project, the
// command enters the in-place edit of an instance, the real family editor (scripted) draws it in
// its context, changes it and finishes, cancels, or dies; corvid's window comes back each time.
#include "TestSupport.h"

#include "qolt/FamilyFileData.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsGroupBase.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/SocketPortConfig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

using corvid::test::BinDir;
using corvid::test::SourceDir;
using corvid::test::TempDir;

namespace {

// Counts by walking the tree: a mesh gives its own number, a group or element shape the sum of its
// children, and a null node or another kind 0. A group holding two meshes of 12 gives 24.
std::size_t Triangles(const qolt::IGraphicsNode* node)
{
    if (!node)
        return 0;
    if (node->GetType() == qolt::GraphicsNodeType::Mesh)
        return static_cast<const qolt::IGraphicsMesh*>(node)->GetTriangleCount();
    if (node->GetType() != qolt::GraphicsNodeType::Group && node->GetType() != qolt::GraphicsNodeType::ElementShape)
        return 0;
    const auto* group = static_cast<const qolt::IGraphicsGroupBase*>(node);
    std::size_t n = 0;
    for (int i = 0; i < group->GetChildCount(); ++i)
        n += Triangles(group->GetChild(i));
    return n;
}

// Reads the file from disk each time, so a count before and after a run shows what was saved in
// between. A null shape counts as 0.
std::size_t FamilyTriangles(const QString& path)
{
    qolt::FamilyFileData data;
    std::wstring error;
    EXPECT_TRUE(qolt::FamilyFile::Read(path.toStdWString(), data, &error)) << QString::fromStdWString(error).toStdString();
    return Triangles(data.shape.get());
}

void Write(const QString& path, const QString& text)
{
    ASSERT_TRUE(corvid::test::WriteFile(path, text.toUtf8()));
}

// Copies the files directly in the folder and not its subfolders. QFile::copy refuses to
// overwrite, so a name already in the target ends the copy with false.
bool CopyFolder(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    for (const QString& name : QDir(from).entryList(QDir::Files))
        if (!QFile::copy(from + QLatin1Char('/') + name, to + QLatin1Char('/') + name))
            return false;
    return true;
}

} // namespace

TEST(InplaceRoad, FinishCancelAndADeadEditor)
{
    // Only finish may change the family: the added box has 6 faces of 2 triangles, 12 in all.
    // Cancel and crash have no committed transaction to wait for, so their scripts wait for the
    // window to be maximised again.
    const struct {
        const char* name;
        const char* editorScript;
        const char* waitStep;
        bool committed;
        int addedTriangles;
    } cases[] = {
        {"finish", "on context-ready: add-box 0 0 1 0.3 0.3 0.3; finish\n",
         "wait-log \"transaction committed name=完成编辑并返回项目环境\" 60000", true, 12},
        {"cancel", "on context-ready: add-box 0 0 1 0.3 0.3 0.3; cancel\n", "wait-until window-maximized 60000", false, 0},
        {"crash", "fault crash-at after-RequestViewData\n", "wait-until window-maximized 60000", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = TempDir(QStringLiteral("road-") + QString::fromLatin1(c.name));
        // The run works on copies, because finishing changes the family file and the samples must
        // stay the same for the next case.
        ASSERT_TRUE(QFile::copy(SourceDir() + QStringLiteral("/samples/sample-project.cvproj"),
                                dir + QStringLiteral("/sample-project.cvproj")));
        ASSERT_TRUE(CopyFolder(SourceDir() + QStringLiteral("/samples/families"), dir + QStringLiteral("/families")));
        const QString family = dir + QStringLiteral("/families/柱帽1.cvfam");
        const std::size_t before = FamilyTriangles(family);
        Write(dir + QStringLiteral("/editor.script"), QString::fromUtf8(c.editorScript));
        // %1 takes the case's wait step. It has to stand before quit, or the script would go on to
        // quit while the edit is still open.
        Write(dir + QStringLiteral("/road.corvid"), QStringLiteral("view 1F平面\nselect 21\nrun cvEnterInplaceEditMode\n%1\n"
                                                                   "print undo\nquit\n")
                                                        .arg(QString::fromUtf8(c.waitStep)));
        const QString events = dir + QStringLiteral("/editor-events.jsonl");

        QProcess corvid;
        // The test does not start the editor itself, so the editor's script and event file are
        // named in the environment given to corvid.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("CORVID_EDITOR_SCRIPT"), dir + QStringLiteral("/editor.script"));
        env.insert(QStringLiteral("CORVID_EDITOR_EVENTS"), events);
        corvid.setProcessEnvironment(env);
        corvid.start(BinDir() + QStringLiteral("/corvid"),
                     {QStringLiteral("--headless"), QStringLiteral("--script"), dir + QStringLiteral("/road.corvid"),
                      dir + QStringLiteral("/sample-project.cvproj")});
        // Twice the 60 s bound of the script's wait step, so a wait that gives up can still show
        // in the output and exit code checked below.
        ASSERT_TRUE(corvid.waitForFinished(120000));
        const QString out = QString::fromUtf8(corvid.readAllStandardOutput());
        EXPECT_EQ(corvid.exitCode(), 0) << out.toStdString();
        // The project was minimised and masked while the editor worked, and came back.
        EXPECT_TRUE(out.contains(QStringLiteral("window state=minimized"))) << out.toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("window state=maximized"))) << out.toStdString();
        // Compared with the flag and not just searched for, so a commit after a cancel or a crash
        // fails as well.
        EXPECT_EQ(out.contains(QStringLiteral("transaction committed name=完成编辑并返回项目环境")), c.committed)
            << out.toStdString();
        EXPECT_EQ(FamilyTriangles(family), before + c.addedTriangles);

        // The editor ends on its own (or has crashed); none is left behind.
        QFile file(events);
        // An editor counts as ended when no AppComponentEditor port record remains; after the
        // crash the dead process's record must be gone too.
        EXPECT_TRUE(corvid::test::WaitFor([&] {
            std::vector<qolt::SocketPortConfigRecord> records;
            qolt::SocketPortConfig::GetAppRecords(L"AppComponentEditor", records);
            return records.empty();
        }, 30000));
        // The crash case is left out, because its editor is made to die at after-RequestViewData
        // and may never write the event.
        if (std::string(c.name) != "crash") {
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            EXPECT_TRUE(text.contains(QStringLiteral("\"event\":\"view-received\""))) << "the context was drawn";
        }
    }
}
