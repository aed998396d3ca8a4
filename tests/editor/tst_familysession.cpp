// The editor's family session, its plan projection and its window, in this process.

#include "ChildProcess.h"
#include "EditorFixtures.h"
#include "EditorMainWindow.h"
#include "FamilyPlan.h"
#include "FamilySession.h"
#include "FamilyShapeView.h"
#include "TestSupport.h"

#include "model/DrivenDimensions.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/Matrix4d.h"
#include "qolt/TranslatorManager.h"

#include <QCborMap>
#include <QCborValue>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QMenuBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTranslator>
#include <gtest/gtest.h>

#include <functional>

using namespace corvid::test;
using cv::FamilySession;

namespace {

// Checks how a family is opened, edited, undone, renamed and saved, how its shape becomes a plan
// of triangles, and how the editor window shows and changes it. Most session tests begin with a
// family file in a temporary folder, change it through the session, then read the written file
// again as data or raw bytes, so the result does not rest on the session's own account of itself.
// Window tests join a window to a session and work from both ends: session edits must show in the
// window, and text put into the table must reach the session. Translations and the language
// setting belong to the whole process, so the tests that change them set them again before they
// end.
qolt::FamilyFileData ReadBack(const QString& path)
{
    qolt::FamilyFileData data;
    std::wstring error;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function must return one. After a failed read the test goes on with whatever the read left
    // in data.
    EXPECT_TRUE(qolt::FamilyFile::Read(path.toStdWString(), data, &error)) << QString::fromStdWString(error).toStdString();
    return data;
}

// Raw content, for checks that a file was left untouched or written in an exact layout, which
// comparing parsed families would not show. A file that cannot be opened gives an empty array, the
// same as an empty file.
QByteArray Bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each case starts from a parameter with known old values, so a refusal shows by the old value
// still standing: "4.2" for an Int is refused, not rounded, and the text afterwards is still "7".
TEST(ParameterValues, TextIsParsedByStorageType)
{
    // Fills the int, double and string values whatever the type, each with a different content, so
    // the text shown afterwards also tells which of them was read.
    auto make = [](qolt::ParameterStorageType type, bool readOnly = false) {
        qolt::FamilyParameterData p;
        p.definition = qolt::UniIdentity(qolt::Guid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}}, L"参数");
        p.storageType = type;
        p.readOnly = readOnly;
        p.intValue = 7;
        p.doubleValue = 7.5;
        p.stringValue = L"旧";
        return p;
    };
    using T = qolt::ParameterStorageType;
    const struct {
        const char* name;
        T type;
        bool readOnly;
        const char* text;
        bool ok;
        // What the parameter reads as after the attempt: the new value in its normal form when
        // accepted (" -3 " becomes "-3"), the old one when refused. An ElementId parameter shows
        // an empty text.
        const char* shownAfter;
    } cases[] = {
        {"int", T::Int, false, "42", true, "42"},
        {"int with blanks", T::Int, false, " -3 ", true, "-3"},
        {"int from a fraction", T::Int, false, "4.2", false, "7"},
        {"double", T::Double, false, "600", true, "600"},
        {"double fraction", T::Double, false, "600.25", true, "600.25"},
        {"double from words", T::Double, false, "wide", false, "7.5"},
        {"double infinite", T::Double, false, "inf", false, "7.5"},
        {"string keeps blanks", T::String, false, "C 30", true, "C 30"},
        {"read-only", T::Double, true, "1", false, "7.5"},
        {"element id", T::ElementId, false, "12", false, ""},
    };
    for (const auto& c : cases) {
        qolt::FamilyParameterData p = make(c.type, c.readOnly);
        QString error;
        EXPECT_EQ(cv::SetParameterValueFromText(p, QString::fromUtf8(c.text), &error), c.ok) << c.name;
        // An error text and a refusal go together: success must leave the string empty, and
        // failure must fill it. The string is new for each case, so nothing carries over.
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name << ": " << error.toStdString();
        EXPECT_EQ(cv::ParameterValueText(p).toStdString(), std::string(c.shownAfter)) << c.name;
    }
}

// Blanks inside a name are accepted, but a leading blank or nothing but blanks is not. "." and
// ".." are refused, as are both kinds of slash and a line break, since the name becomes a file
// name and must not lead into another folder.
TEST(FamilyNames, OnlyNamesThatMakeAFileName)
{
    const struct {
        const char* name;
        bool ok;
    } cases[] = {
        {"族1", true},  {"柱帽 A", true}, {"", false},       {"  ", false},   {" 族", false},
        {".", false},   {"..", false},    {"a/b", false},    {"..\\x", false}, {"a\nb", false},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(cv::IsValidFamilyName(QString::fromUtf8(c.name), &error), c.ok) << c.name;
        EXPECT_EQ(error.isEmpty(), c.ok) << c.name;
    }
}

// The lowest free number wins, not the highest plus one: with only 族2.cvfam in the folder the
// answer is 族1. A number is free when neither a .cvfam file nor a name in the taken set uses it.
TEST(FamilyNames, FirstFreeInTheWorkFolder)
{
    const struct {
        const char* name;
        QStringList files;
        // Names held by new families that have no file yet. Looking at the folder alone would hand
        // out the same name twice.
        QSet<QString> taken;
        const char* expected;
    } cases[] = {
        {"empty folder", {}, {}, "族1"},
        {"two saved", {QStringLiteral("族1.cvfam"), QStringLiteral("族2.cvfam")}, {}, "族3"},
        {"gap is reused", {QStringLiteral("族2.cvfam")}, {}, "族1"},
        {"other extension does not count", {QStringLiteral("族1.txt")}, {}, "族1"},
        {"unsaved new family holds its name", {}, {QStringLiteral("族1")}, "族2"},
    };
    for (const auto& c : cases) {
        const QString dir = corvid::test::TempDir(QStringLiteral("names"));
        for (const QString& f : c.files) {
            QFile file(dir + QLatin1Char('/') + f);
            // Opening for writing is enough to create the file. It stays empty, because only its
            // name matters here.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        EXPECT_EQ(cv::NextFreeFamilyName(dir, c.taken).toStdString(), std::string(c.expected)) << c.name;
    }
}

// Gives each test its own session, already open on a family file that holds 类型1 and 类型2, both 500
// wide. The session starts unmodified with 类型1 current, which the tests below count on.
class FamilySessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = corvid::test::TempDir(QStringLiteral("session"));
        m_path = WriteFamily(m_dir, QStringLiteral("柱帽1"), FamilyWithWidth(500));
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a session
        // without a family.
        ASSERT_FALSE(m_path.isEmpty());
        QString error;
        ASSERT_TRUE(m_session.Open(m_path, &error)) << error.toStdString();
    }

    QString m_dir;
    QString m_path;
    FamilySession m_session;
};

// Three edits are stacked (width, new type, rename) and taken back in reverse order. The modified
// state follows the comparison with the saved file, not the number of edits, so undoing back to
// the opened content makes the session unmodified again.
TEST_F(FamilySessionTest, UndoAndRedoTakeEditsBackAndForth)
{
    // A copy, not a reference: it must keep the content from before the edits to compare with
    // after the last undo.
    const qolt::FamilyFileData original = m_session.Data();
    QString error;
    // The width is the last parameter of a type in this family, and index 1 is 类型2, which is not
    // the current type. SetParameterAt reaches it without selecting it first.
    ASSERT_TRUE(m_session.SetParameterAt(1, int(m_session.Data().instanceTypes[1].parameters.size()) - 1, QStringLiteral("600"), &error))
        << error.toStdString();
    ASSERT_TRUE(m_session.AddType(QStringLiteral("类型3"), &error));
    ASSERT_TRUE(m_session.Rename(QStringLiteral("柱帽9"), &error));
    ASSERT_TRUE(m_session.CanUndo());

    ASSERT_TRUE(m_session.Undo());
    EXPECT_EQ(m_session.Name().toStdString(), "柱帽1");
    EXPECT_EQ(QFileInfo(m_session.FilePath()).fileName().toStdString(), "柱帽1.cvfam") << "the rename's file goes back too";
    ASSERT_TRUE(m_session.Undo());
    EXPECT_EQ(m_session.Data().instanceTypes.size(), 2u);
    ASSERT_TRUE(m_session.Undo());
    EXPECT_TRUE(m_session.Data().instanceTypes == original.instanceTypes);
    EXPECT_FALSE(m_session.IsModified()) << "back at what the file holds";
    // With the three edits taken back nothing is left to undo, and the call reports that by
    // returning false.
    EXPECT_FALSE(m_session.Undo());

    // Brings back only the oldest edit, the width of 600. The new type and the rename still wait
    // to be redone.
    ASSERT_TRUE(m_session.Redo());
    EXPECT_EQ(Width(m_session.Data().instanceTypes[1]), 600);
    EXPECT_TRUE(m_session.IsModified());

    // Saved here, then undone: modified again; a new edit forgets what could be redone.
    QString saved;
    // No folder is given, since the session already has a file to write to. From here the file
    // holds 600, so this state is now the unmodified one.
    ASSERT_TRUE(m_session.Save(QString(), &saved, &error));
    EXPECT_FALSE(m_session.IsModified());
    // Back to 500 while the file holds 600. The session counts as modified although this is the
    // content it was first opened with.
    ASSERT_TRUE(m_session.Undo());
    EXPECT_TRUE(m_session.IsModified());
    ASSERT_TRUE(m_session.AddType(QStringLiteral("类型4"), &error));
    EXPECT_FALSE(m_session.CanRedo());
}

// Selects 类型2, sets its width to 600 and adds 类型3, then checks the file itself. SetParameter works
// on the current type, so 类型1 must still read 500, and 类型3 takes over the 600 because it is made
// from the type that is current when it is added.
TEST_F(FamilySessionTest, EditsReachTheSavedFile)
{
    EXPECT_EQ(m_session.Name().toStdString(), "柱帽1");
    EXPECT_FALSE(m_session.IsModified());
    QString error;
    ASSERT_TRUE(m_session.SelectType(QStringLiteral("类型2"), &error)) << error.toStdString();
    ASSERT_TRUE(m_session.SetParameter(QStringLiteral("宽度"), QStringLiteral("600"), &error)) << error.toStdString();
    ASSERT_TRUE(m_session.AddType(QStringLiteral("类型3"), &error)) << error.toStdString();
    EXPECT_TRUE(m_session.IsModified());

    QString saved;
    ASSERT_TRUE(m_session.Save(QString(), &saved, &error)) << error.toStdString();
    EXPECT_EQ(saved.toStdString(), QFileInfo(m_path).absoluteFilePath().toStdString());
    EXPECT_FALSE(m_session.IsModified());

    const qolt::FamilyFileData back = ReadBack(m_path);
    ASSERT_EQ(back.instanceTypes.size(), 3u);
    EXPECT_EQ(Width(back.instanceTypes[0]), 500) << "only the selected type changes";
    EXPECT_EQ(Width(back.instanceTypes[1]), 600);
    EXPECT_EQ(back.instanceTypes[2].name, L"类型3");
    EXPECT_EQ(Width(back.instanceTypes[2]), 600) << "a new type starts from the current one";
    EXPECT_EQ(back.instanceTypes[2].parameters.size(), back.instanceTypes[1].parameters.size());
}

// A save handed over while the window waits: Saved comes at once, Changed once when the last
// hold ends, with the session already saved; a hold that saw no change says nothing.
TEST_F(FamilySessionTest, HeldChangesComeOnceWhenTheLastHoldEnds)
{
    QSignalSpy changed(&m_session, &FamilySession::Changed);
    QSignalSpy saved(&m_session, &FamilySession::Saved);
    QString error, path;
    {
        // The hold lasts as long as this object, so the braces around it decide when Changed is
        // sent. The inner one below works the same way.
        FamilySession::HeldChanges outer(m_session);
        ASSERT_TRUE(m_session.SetParameter(QStringLiteral("宽度"), QStringLiteral("600"), &error)) << error.toStdString();
        {
            FamilySession::HeldChanges inner(m_session);
            ASSERT_TRUE(m_session.Save(QString(), &path, &error)) << error.toStdString();
            EXPECT_EQ(saved.count(), 1);
            EXPECT_FALSE(m_session.IsModified());
        }
        EXPECT_EQ(changed.count(), 0) << "the outer hold still waits";
        // Only the signal waits. The edit and the save themselves have taken effect, as the file
        // already shows while the outer hold is still in place.
        EXPECT_EQ(Width(ReadBack(m_path).instanceTypes[0]), 600);
    }
    EXPECT_EQ(changed.count(), 1);
    {
        // Ends with nothing changed under it, so the count checked next stays at 1.
        FamilySession::HeldChanges idle(m_session);
    }
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(m_session.SetParameter(QStringLiteral("宽度"), QStringLiteral("650"), &error));
    EXPECT_EQ(changed.count(), 2) << "unheld, a change is told at once";
}

// A family saved unchanged goes out as the very bytes it was read as (here in another valid
// layout than the writer's own); a change since, and an undo back past a later save, are
// encoded from the family, so no edit is lost to bytes kept from before it.
TEST_F(FamilySessionTest, AnUnchangedFamilyIsSavedAsTheBytesItCameFrom)
{
    // Takes the family's file form apart into its CBOR map, so the same entries can be put
    // together in another order.
    const QCborMap envelope = QCborValue::fromCbor(qolt::FamilyFile::ToBytes(ReadBack(m_path))).toMap();
    QCborMap reordered;
    // QCborMap writes its entries in the order they were inserted. The content and its checksum
    // stay as they are, so the file is still valid, but its bytes differ from what the writer
    // would produce.
    for (const char* key : {"content", "sha256", "version", "format"})
        reordered.insert(QLatin1String(key), envelope.value(QLatin1String(key)));
    const QByteArray layout = reordered.toCborValue().toCbor();
    ASSERT_TRUE(corvid::test::WriteFile(m_path, layout));
    QString error, saved;
    // Opened again, because the session from SetUp read the file before its layout was changed.
    ASSERT_TRUE(m_session.Open(m_path, &error)) << error.toStdString();
    ASSERT_TRUE(m_session.Save(QString(), &saved, &error)) << error.toStdString();
    // Had the session encoded the family afresh, the entries would come out in the writer's own
    // order and this comparison would fail.
    EXPECT_EQ(Bytes(m_path), layout);

    ASSERT_TRUE(m_session.SetParameter(QStringLiteral("宽度"), QStringLiteral("640"), &error));
    ASSERT_TRUE(m_session.Save(QString(), &saved, &error)) << error.toStdString();
    EXPECT_EQ(Width(ReadBack(m_path).instanceTypes[0]), 640);
    // The family now equals the one first read, but the file on disk holds 640. The next save must
    // therefore write 500, and not repeat the bytes of the save before it.
    ASSERT_TRUE(m_session.Undo());
    ASSERT_TRUE(m_session.Save(QString(), &saved, &error)) << error.toStdString();
    EXPECT_EQ(Width(ReadBack(m_path).instanceTypes[0]), 500) << "the bytes of the later save went out";
    // After the undo the file is in the writer's layout, not in the reordered one it was opened
    // from.
    EXPECT_EQ(Bytes(m_path), qolt::FamilyFile::ToBytes(m_session.Data()));
}

// A save that cannot write the family (a full disk; here a file-size limit in a child) fails with
// the reason, keeps the family file as it was and the session modified, so nothing goes on to
// hand the family back.
TEST_F(FamilySessionTest, SaveOnAFullDiskKeepsTheFileAndFails)
{
    const QByteArray before = Bytes(m_path);
    QString error;
    ASSERT_TRUE(m_session.SetParameter(QStringLiteral("宽度"), QStringLiteral("650"), &error)) << error.toStdString();
    // The limit is half the size of the present file, so writing the whole family must fail
    // partway. It is set for the child only, and this process can still write afterwards.
    const corvid::test::ChildResult child = corvid::test::RunInChild(
        [&] {
            QString saved, why;
            const bool ok = m_session.Save(QString(), &saved, &why);
            // The child's session is its own copy, so its state has to come back as text. "saved "
            // or "clean " in front would mean the save reported success or dropped the modified
            // mark; the exact comparison below leaves room for neither.
            return std::string(ok ? "saved " : "") + (m_session.IsModified() ? "" : "clean ") + why.toStdString();
        },
        before.size() / 2);
    EXPECT_TRUE(child.exited);
    EXPECT_EQ(child.text, QStringLiteral("无法写入文件：%1（File too large）").arg(m_path).toStdString());
    EXPECT_EQ(Bytes(m_path), before);
    // The family file must be the only one left, so a half-written temporary file fails the test.
    // Hidden files are listed too, as a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(m_dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(m_path).fileName()});
}

// The cases run one after another on the same session. Each must leave it unmodified, which also
// means that the next one starts from the same family.
TEST_F(FamilySessionTest, RefusedEditsChangeNothing)
{
    const QByteArray before = Bytes(m_path);
    const struct {
        const char* name;
        std::function<bool(FamilySession&, QString*)> edit;
        // The exact message, or nullptr where it is enough that some message is given.
        const char* error;
    } cases[] = {
        {"unknown parameter", [](FamilySession& s, QString* e) { return s.SetParameter(QStringLiteral("长度"), QStringLiteral("1"), e); },
         "类型“类型1”没有参数“长度”"},
        {"read-only volume", [](FamilySession& s, QString* e) { return s.SetParameterAt(0, 1, QStringLiteral("1"), e); }, nullptr},
        {"not a number", [](FamilySession& s, QString* e) { return s.SetParameter(QStringLiteral("宽度"), QStringLiteral("宽"), e); },
         "参数“宽度”需要数值：宽"},
        {"unknown type", [](FamilySession& s, QString* e) { return s.SelectType(QStringLiteral("类型9"), e); },
         "族“柱帽1”没有类型“类型9”"},
        {"duplicate type", [](FamilySession& s, QString* e) { return s.AddType(QStringLiteral("类型2"), e); }, "类型“类型2”已存在"},
        {"bad family name", [](FamilySession& s, QString* e) { return s.Rename(QStringLiteral("../x"), e); }, nullptr},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(c.edit(m_session, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        if (c.error)
            EXPECT_EQ(error.toStdString(), std::string(c.error)) << c.name;
        EXPECT_FALSE(m_session.IsModified()) << c.name;
    }
    // The refusals must not have reached the disk either.
    EXPECT_EQ(Bytes(m_path), before);
}

// A rename only changes where the next save goes: the new file appears in the same folder, and the
// old one stays. A name whose file already exists there is refused at the rename itself, before
// there is anything to save.
TEST_F(FamilySessionTest, RenameWritesBesideAndNeverOverAnotherFamily)
{
    const QString other = WriteFamily(m_dir, QStringLiteral("柱帽2"), FamilyWithWidth(100));
    const QByteArray otherBefore = Bytes(other);
    const QByteArray before = Bytes(m_path);
    QString error;
    EXPECT_FALSE(m_session.Rename(QStringLiteral("柱帽2"), &error));
    // Looks for a part of the message only, so the rest of its wording is left open.
    EXPECT_NE(error.indexOf(QStringLiteral("已有同名的族文件")), -1) << error.toStdString();
    EXPECT_EQ(m_session.Name().toStdString(), "柱帽1");

    ASSERT_TRUE(m_session.Rename(QStringLiteral("柱帽3"), &error)) << error.toStdString();
    QString saved;
    ASSERT_TRUE(m_session.Save(QString(), &saved, &error));
    EXPECT_EQ(saved.toStdString(), (m_dir + QStringLiteral("/柱帽3.cvfam")).toStdString());
    EXPECT_EQ(ReadBack(saved).instanceTypes.size(), 2u);
    EXPECT_EQ(Bytes(m_path), before) << "the file it came from stays";
    EXPECT_EQ(Bytes(other), otherBefore);
}

// Tries a file cut off after 40 bytes and a path with no file. Open must fail on both without
// giving up the family it already has, so the name and both types are checked after each attempt.
TEST_F(FamilySessionTest, BadFileKeepsTheOpenFamily)
{
    const QString corrupt = m_dir + QStringLiteral("/坏.cvfam");
    {
        ASSERT_TRUE(WriteFile(corrupt, Bytes(m_path).left(40)));
    }
    for (const QString& path : {corrupt, m_dir + QStringLiteral("/没有.cvfam")}) {
        QString error;
        EXPECT_FALSE(m_session.Open(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(m_session.Name().toStdString(), "柱帽1");
        EXPECT_EQ(m_session.Data().instanceTypes.size(), 2u);
    }
}

// Follows a new family from creation to its first file. It counts as modified from the start and
// has no path, so here the folder passed to Save decides where it goes.
TEST(NewFamilySession, SavedIntoTheWorkFolder)
{
    // The subfolder is not created here, so Save has to make it before it can write.
    const QString work = corvid::test::TempDir(QStringLiteral("work")) + QStringLiteral("/editor-families");
    FamilySession session;
    session.CreateNew(QStringLiteral("族1"));
    EXPECT_TRUE(session.IsModified());
    EXPECT_TRUE(session.FilePath().isEmpty());
    QString saved, error;
    ASSERT_TRUE(session.Save(work, &saved, &error)) << error.toStdString();
    EXPECT_EQ(saved.toStdString(), (work + QStringLiteral("/族1.cvfam")).toStdString());
    const qolt::FamilyFileData back = ReadBack(saved);
    EXPECT_EQ(back.category, qolt::BuiltInCategoryUniIdentities::BICU_POINT_FAMILY);
    ASSERT_EQ(back.instanceTypes.size(), 1u);
    // A new family starts 600 wide, with one type and a box shape. The four triangles checked
    // below are the top and bottom of that box.
    EXPECT_EQ(Width(back.instanceTypes[0]), 600);
    ASSERT_TRUE(back.shape);
    EXPECT_EQ(cv::ProjectFamilyPlan(back).triangles.size(), 4u);
}

// A new family's first save never replaces a file of its name, wherever that file came from: one
// there before the save began, or one that another editor wrote while this save was under way
// (between picking the file and writing it). The family goes one folder down instead.
TEST(NewFamilySession, NeverWritesOverAFileOfItsName)
{
    const QString work = corvid::test::TempDir(QStringLiteral("taken")) + QStringLiteral("/editor-families");
    const QByteArray other = "another family's file";
    for (const bool duringTheSave : {false, true}) {
        SCOPED_TRACE(duringTheSave ? "written during the save" : "there before");
        // Clears what the first round left. Its file and the -2 folder would otherwise be there in
        // the second round and change which path is free.
        QDir(work).removeRecursively();
        FamilySession session;
        session.CreateNew(QStringLiteral("柱帽新"));
        const QString taken = work + QStringLiteral("/柱帽新.cvfam");
        if (!duringTheSave) {
            ASSERT_TRUE(QDir().mkpath(work));
            ASSERT_TRUE(corvid::test::WriteFile(taken, other));
        }
        FamilySession::PendingSave pending;
        QString error;
        ASSERT_TRUE(session.BeginSave(work, pending, &error)) << error.toStdString();
        if (duringTheSave) {
            // The name was still free when the save began, so the plain path was picked. The file
            // written next takes it before WritePending gets there.
            EXPECT_EQ(pending.path.toStdString(), taken.toStdString());
            ASSERT_TRUE(corvid::test::WriteFile(taken, other));
        }
        ASSERT_TRUE(FamilySession::WritePending(pending, &error)) << error.toStdString();
        session.EndSave(pending);

        QFile file(taken);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), other);
        // The number goes to the folder and not to the file, so the file name still matches the
        // family's name.
        const QString below = work + QStringLiteral("/柱帽新-2/柱帽新.cvfam");
        EXPECT_EQ(pending.path.toStdString(), below.toStdString());
        // EndSave must take over the path that was really written, not the one first picked.
        // Otherwise the next save would aim at the other family's file.
        EXPECT_EQ(session.FilePath().toStdString(), below.toStdString());
        EXPECT_FALSE(session.IsModified());
        EXPECT_EQ(ReadBack(below).instanceTypes.size(), 1u);
        // Its own file from now on: a later save replaces that one, and only it.
        QString saved;
        ASSERT_TRUE(session.Save(work, &saved, &error)) << error.toStdString();
        EXPECT_EQ(saved.toStdString(), below.toStdString());
    }
}

// A new family's 宽度, 深度 and 高度 drive its box: the drawing follows the current type's values
// at once, through undo and redo, while the family keeps its shape as drawn and the field.
TEST(NewFamilySession, DimensionsRedrawTheBoxOfTheCurrentType)
{
    FamilySession session;
    // Made before the family, so what its plan shows must come from following the session's
    // changes.
    cv::EditorMainWindow window(&session);
    session.CreateNew(QStringLiteral("族1"));
    // Asks the session for its shape on each call instead of keeping a pointer, because an edit
    // may put another shape in place of the one seen before.
    auto halfWidth = [&session] { return session.Shape()->GetBox().GetMax().X(); };
    ASSERT_NE(session.Shape(), nullptr);
    EXPECT_DOUBLE_EQ(halfWidth(), 0.3);

    QString error;
    ASSERT_TRUE(session.SetParameter(QStringLiteral("宽度"), QStringLiteral("900"), &error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(halfWidth(), 0.45);
    // Data().shape is the box as it was drawn, and Shape() is that box fitted to the current type.
    // Writing the fitted size back into the first would mix one type's values into what the types
    // share.
    EXPECT_DOUBLE_EQ(session.Data().shape->GetBox().GetMax().X(), 0.3) << "the family's shape stays as drawn";
    EXPECT_DOUBLE_EQ(window.ShapeView()->Plan().bounds.width(), 0.9) << "the window's plan is not redrawn";
    // A dimension must be greater than zero, so -1 is refused although it is a valid number. The
    // box keeps its top at 1.0.
    EXPECT_FALSE(session.SetParameter(QStringLiteral("高度"), QStringLiteral("-1"), &error));
    EXPECT_EQ(error.toStdString(), "参数“高度”是族的尺寸，必须大于零：-1");
    EXPECT_DOUBLE_EQ(session.Shape()->GetBox().GetMax().Z(), 1.0);

    ASSERT_TRUE(session.Undo());
    EXPECT_DOUBLE_EQ(halfWidth(), 0.3);
    EXPECT_DOUBLE_EQ(window.ShapeView()->Plan().bounds.width(), 0.6);
    ASSERT_TRUE(session.Redo());
    EXPECT_DOUBLE_EQ(halfWidth(), 0.45);

    // The added type becomes the current one, so the 1200 set next belongs to 类型2 and moves the
    // half width to 0.6. 类型1 keeps its 900, which shows once it is selected again.
    ASSERT_TRUE(session.AddType(QStringLiteral("类型2"), &error));
    ASSERT_TRUE(session.SetParameter(QStringLiteral("宽度"), QStringLiteral("1200"), &error));
    EXPECT_DOUBLE_EQ(halfWidth(), 0.6);
    ASSERT_TRUE(session.SelectType(QStringLiteral("类型1"), &error));
    EXPECT_DOUBLE_EQ(halfWidth(), 0.45) << "the drawing follows the current type";

    QString saved;
    ASSERT_TRUE(session.Save(corvid::test::TempDir(QStringLiteral("driven")), &saved, &error)) << error.toStdString();
    const qolt::FamilyFileData back = ReadBack(saved);
    // The link between the parameters and the box must survive the file, or the reopened family
    // would no longer follow its widths.
    EXPECT_TRUE(back.drivenDimensions == qolt::DrivenDimensions::ForBox(0));
    EXPECT_EQ(Width(back.instanceTypes[1]), 1200);
}

qolt::OwnerPtr<qolt::IGraphicsElementShape> ShapeWith(qolt::OwnerPtr<qolt::IGraphicsNode> node)
{
    auto shape = qolt::IGraphicsElementShape::Create(qolt::ElementId::InvalidID);
    auto group = qolt::IGraphicsNodeGroup::Create();
    group->AddChild(std::move(node));
    shape->AddChild(std::move(group));
    return shape;
}

// A box has twelve triangles, two for each face. Seen from above, the eight of the walls have no
// area and drop out, which leaves four.
TEST(FamilyPlanProjection, TrianglesSeenFromAbove)
{
    // A 2 x 2 box: top and bottom give two triangles each; the walls project to lines.
    const qolt::FamilyFileData box = FamilyWithWidth(1, 2.0);
    const cv::FamilyPlan plan = cv::ProjectFamilyPlan(box);
    EXPECT_EQ(plan.triangles.size(), 4u);
    EXPECT_EQ(plan.bounds, QRectF(QPointF(-1, -1), QPointF(1, 1)));
    EXPECT_EQ(plan.skippedNodes, 0);

    // Shared blocks placed by their references add their own top and bottom.
    corvid::test::FamilyOptions options;
    options.size = 2.0;
    options.withSharedGeometry = true;
    const cv::FamilyPlan shared = cv::ProjectFamilyPlan(corvid::test::MakeFamilyData(options));
    // Four triangles from the box and four from each of the two blocks: 4 + 2 x 4 = 12.
    EXPECT_EQ(shared.triangles.size(), 12u);
    EXPECT_EQ(shared.skippedNodes, 0);
    EXPECT_TRUE(QRectF(QPointF(-1, -1), QPointF(1, 1)).contains(shared.bounds)) << "blocks sit on the box top";
}

// Puts three faults beside a good box. The projection must come to an end, count each fault once
// as a skipped node and still deliver the triangles of the box.
TEST(FamilyPlanProjection, HostileShapesAreSkipped)
{
    qolt::FamilyFileData data = FamilyWithWidth(1, 2.0);
    // A shared block that places itself: a cycle.
    auto loop = qolt::IGraphicsElementShape::Create(qolt::ElementId::InvalidID);
    auto group = qolt::IGraphicsNodeGroup::Create();
    // This reference lies inside the shape stored under id 20 and names id 20 itself. Following it
    // without a check would not end.
    group->AddChild(qolt::IGraphicsElementShapeReference::Create(qolt::ElementId(20), qolt::Matrix4d::Identity()));
    loop->AddChild(std::move(group));
    data.sharedGeometries.push_back({qolt::ElementId(20), L"环", std::move(loop)});
    // Works on a clone, to which the faulty nodes are added before it takes the place of the
    // family's shape.
    auto withLoop = data.shape->CloneShape();
    withLoop->AddChild(qolt::IGraphicsElementShapeReference::Create(qolt::ElementId(20), qolt::Matrix4d::Identity()));
    // A reference to nothing and a mesh whose index names no vertex.
    withLoop->AddChild(qolt::IGraphicsElementShapeReference::Create(qolt::ElementId(99), qolt::Matrix4d::Identity()));
    auto bad = qolt::IGraphicsMesh::Create();
    // Nine numbers make three vertices, so the valid indices are 0 to 2. The 7 set below points
    // past them.
    bad->SetVertices(std::vector<double>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    bad->SetTriangleIndices({0, 1, 7});
    auto badGroup = qolt::IGraphicsNodeGroup::Create();
    badGroup->AddChild(std::move(bad));
    withLoop->AddChild(std::move(badGroup));
    data.shape = std::move(withLoop);

    const cv::FamilyPlan plan = cv::ProjectFamilyPlan(data);
    EXPECT_EQ(plan.triangles.size(), 4u) << "the box still shows";
    EXPECT_EQ(plan.skippedNodes, 3) << "the cycle's end, the dangling reference and the bad mesh";
}

// Types are the columns and parameters the rows, so column 1 is 类型2. The window is shown while the
// session is still empty, and its table has to fill when the family is opened.
TEST(EditorWindow, TableShowsAndWritesParameters)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("window"));
    const QString path = WriteFamily(dir, QStringLiteral("柱帽1"), FamilyWithWidth(500));
    FamilySession session;
    cv::EditorMainWindow window(&session);
    window.show();
    QString error;
    ASSERT_TRUE(session.Open(path, &error));

    QTableWidget* table = window.ParameterTable();
    ASSERT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->horizontalHeaderItem(1)->text().toStdString(), "类型2");
    // The rows are looked up by their headers, so the test does not depend on the order of the
    // parameters. A row that is not found stays at -1 and stops the test before it is used as an
    // index.
    int widthRow = -1, volumeRow = -1;
    // Row headers: the parameter's name and the unit its values are kept in.
    const QString volumeName = QString::fromStdWString(qolt::GetParamDef_VolumeBuiltInParameter()->GetUid().GetName());
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->verticalHeaderItem(r)->text() == QStringLiteral("宽度")) // a definition of no known unit
            widthRow = r;
        if (table->verticalHeaderItem(r)->text() == volumeName + QStringLiteral(" (m³)"))
            volumeRow = r;
    }
    ASSERT_GE(widthRow, 0);
    ASSERT_GE(volumeRow, 0);
    EXPECT_EQ(table->item(volumeRow, 1)->foreground().color(), window.palette().color(QPalette::Disabled, QPalette::Text))
        << "read-only values are greyed";
    EXPECT_EQ(table->item(widthRow, 1)->text().toStdString(), "500");
    EXPECT_TRUE(table->item(widthRow, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(table->item(volumeRow, 1)->flags() & Qt::ItemIsEditable) << "read-only values are not editable";
    EXPECT_EQ(window.ShapeView()->Plan().triangles.size(), 4u);

    // The user types a value: it reaches the family; a bad one is refused, told and put back.
    corvid::test::MessageBoxCapture boxes;
    // Setting the text of an item sends the table's itemChanged signal, as an edit by hand does,
    // so this takes the same way into the session.
    table->item(widthRow, 1)->setText(QStringLiteral("640"));
    EXPECT_EQ(Width(session.Data().instanceTypes[1]), 640);
    EXPECT_TRUE(session.IsModified());
    table->item(widthRow, 0)->setText(QStringLiteral("很宽"));
    EXPECT_EQ(Width(session.Data().instanceTypes[0]), 500);
    // Exactly one message: putting the old value back also changes the item's text, and that must
    // not be taken for another edit.
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, L"参数“宽度”需要数值：很宽");
    EXPECT_EQ(window.ParameterTable()->item(widthRow, 0)->text().toStdString(), "500");
    EXPECT_TRUE(window.windowTitle().endsWith(QStringLiteral("柱帽1*"))) << "the title marks unsaved changes";

    // A value typed in another form shows as the family keeps it.
    table->item(widthRow, 1)->setText(QStringLiteral("0700.0"));
    EXPECT_EQ(Width(session.Data().instanceTypes[1]), 700);
    EXPECT_EQ(window.ParameterTable()->item(widthRow, 1)->text().toStdString(), "700");
    // A change that leaves the values as shown (the save clears the mark) keeps the table's items.
    const QTableWidgetItem* shown = window.ParameterTable()->item(widthRow, 1);
    QString saved;
    ASSERT_TRUE(session.Save(dir, &saved, &error)) << error.toStdString();
    EXPECT_FALSE(window.windowTitle().endsWith(QStringLiteral("*")));
    EXPECT_EQ(window.ParameterTable()->item(widthRow, 1), shown);
}

// With CORVID_LANG=en the editor installs its English texts; the window shows them.
TEST(EditorWindow, EnglishTextsWithTheEnglishTranslation)
{
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral("AppComponentEditor_en"), corvid::test::BinDir() + QStringLiteral("/translations")));
    // Installed before the window is made, so that the texts it looks up while it is built are
    // already English.
    QCoreApplication::installTranslator(&english);
    FamilySession session;
    cv::EditorMainWindow window(&session);
    // With no family open the title is the editor's name alone.
    EXPECT_EQ(window.windowTitle().toStdString(), "Family Editor");
    QStringList menus;
    for (QAction* a : window.menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&File"), QStringLiteral("&Edit"), QStringLiteral("Family")}));
    auto* views = window.findChild<QTabWidget*>();
    ASSERT_NE(views, nullptr);
    EXPECT_EQ(views->tabText(0).toStdString(), "Family Plan");
    // The in-place edit's own buttons.
    QStringList actions;
    // Searches through the children of the window instead of its menus, so the two buttons are
    // found wherever in the window they are placed.
    for (QAction* a : window.findChildren<QAction*>())
        actions << a->text();
    EXPECT_TRUE(actions.contains(QStringLiteral("Finish")) && actions.contains(QStringLiteral("Cancel")))
        << actions.join(QLatin1Char(',')).toStdString();
    // The translator works for the whole process, and other tests here compare Chinese texts.
    QCoreApplication::removeTranslator(&english);
}

} // namespace

// The session's refusals are built from the family's data; with the English translation they
// read in English all the same.
TEST(EditorTexts, RefusalsBuiltFromDataReadInEnglish)
{
    // Set before the edits, because the messages are put together when an edit is refused.
    qolt::TranslatorManager::Get()->SetLanguage(L"en");
    FamilySession session;
    session.CreateNew(QStringLiteral("族1"));
    const struct {
        const char* name;
        std::function<bool(FamilySession&, QString*)> edit;
        const char* expected;
    } cases[] = {
        {"not a number", [](FamilySession& s, QString* e) { return s.SetParameter(QStringLiteral("宽度"), QStringLiteral("wide"), e); },
         "Parameter \"宽度\" needs a number: wide"},
        {"dimension of zero", [](FamilySession& s, QString* e) { return s.SetParameter(QStringLiteral("高度"), QStringLiteral("0"), e); },
         "Parameter \"高度\" is a dimension of the family and must be greater than zero: 0"},
        {"type taken", [](FamilySession& s, QString* e) { return s.AddType(QStringLiteral("类型1"), e); },
         "The type \"类型1\" exists already"},
        {"unknown parameter", [](FamilySession& s, QString* e) { return s.SetParameter(QStringLiteral("长度"), QStringLiteral("1"), e); },
         "The type \"类型1\" has no parameter \"长度\""},
        {"file name", [](FamilySession& s, QString* e) { return s.Rename(QStringLiteral("a/b"), e); },
         "The family name \"a/b\" holds characters a file name cannot have"},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_FALSE(c.edit(session, &error)) << c.name;
        EXPECT_EQ(error.toStdString(), c.expected) << c.name;
    }
    // Reached even when a case fails, since the loop uses EXPECT and goes on. The manager is
    // shared by the process, and English must not carry over into later tests.
    qolt::TranslatorManager::Get()->SetLanguage(L"");
}

// The table's 体积 of the current type is what its shape holds, and follows a driven size; the
// sample column cap is an 800 mm cube with two 200 mm cubes of shared geometry on it.
TEST(EditorWindow, VolumeOfTheCurrentTypeIsItsShapes)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("volume"));
    const QString path = dir + QStringLiteral("/柱帽1.cvfam");
    // QFile::copy does not replace an existing file, so one left in the folder would make the copy
    // fail.
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(corvid::test::SourceDir() + QStringLiteral("/samples/families/柱帽1.cvfam"), path));
    // The copy takes over the permissions of the sample. If that is read-only, the copy would be
    // too.
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    FamilySession session;
    cv::EditorMainWindow window(&session);
    window.show();
    QString error;
    ASSERT_TRUE(session.Open(path, &error)) << error.toStdString();
    QTableWidget* table = window.ParameterTable();
    const QString volumeName = QString::fromStdWString(qolt::GetParamDef_VolumeBuiltInParameter()->GetUid().GetName());
    int volumeRow = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->verticalHeaderItem(r)->text() == volumeName + QStringLiteral(" (m³)"))
            volumeRow = r;
    ASSERT_GE(volumeRow, 0);
    // Columns follow the order of the types, so the index of the current type is also its column.
    const int column = session.CurrentType();
    EXPECT_EQ(table->item(volumeRow, column)->text().toStdString(), "0.528");
    ASSERT_TRUE(session.SetParameter(QStringLiteral("宽度"), QStringLiteral("400"), &error)) << error.toStdString();
    // Only the cap gets narrower: 0.4 x 0.8 x 0.8 = 0.256, plus the unchanged 0.016, gives 0.272.
    // The item is fetched from the table again, as the edit may have replaced it.
    EXPECT_EQ(table->item(volumeRow, column)->text().toStdString(), "0.272");
}
