/*
 * Checks project and family files and the CBOR code beneath them: round trips, refusal of damaged,
 * oversized or rule-breaking files, saves that fail, and agreement between the direct byte readers
 * and writers and the map-based ones. The tests are mostly tables: a good file or map is made
 * once, each row changes one thing, and the outcome is compared with an expected text or with a
 * second way of getting the same answer. Helpers at the top build envelopes and CBOR items by hand
 * to reach layouts the normal writer does not produce. Address-space caps and file-size limits are
 * applied in child processes, so they end with the child.
 */
#include "ChildProcess.h"
#include "GeneratedText.h"
#include "ModelFixtures.h"
#include "TestSupport.h"

#include "model/DocumentImpl.h"
#include "model/ElementState.h"
#include "model/FileEnvelope.h"
#include "model/ParameterImpl.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/FamilyUtils.h"
#include "qolt/GraphicsCodec.h"
#include "qolt/Guid.h"
#include "qolt/IApplication.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IFamilyDefinition.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsElementShapeReference.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IGraphicsMaterialData.h"
#include "qolt/IGraphicsStyleData.h"
#include "qolt/IInstance.h"
#include "qolt/ILevel.h"
#include "qolt/IModelView.h"
#include "qolt/IPlane.h"
#include "qolt/TranslatorManager.h"

#include "cv/CorVidCategoryUniIdentities.h"
#include "cv/CvPointElementExternalData.h"
#include "cv/CvSimplifiedParameterOverrider.h"

#include <QCborArray>
#include <QDirIterator>
#include <QCborMap>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cstdio>
#include <functional>
#include <set>
#include <limits>
#include <random>
#include <fstream>

using namespace qolt;
namespace mf = corvid::test;

namespace {

// A file that cannot be opened reads as an empty array, without a test failure being reported
// here.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The function returns void because a fatal gtest assertion returns from the function it stands
// in; the calling test goes on after such a failure. Truncating matters because tests write a
// shorter file over a longer one at the same path. The QFile closes at the end of the scope, so
// the bytes are out before the next reader opens the file.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// An envelope like the writer's, with any format and version, around a valid body.
QByteArray Envelope(const QString& format, int version, const QByteArray& content)
{
    // QCborMap encodes its pairs in the order of insertion, and the tests depend on this order.
    // The saved file is compared with this envelope byte for byte, and content comes last, so the
    // final bytes of the file are the final bytes of the body. The tests that cut or damage a file
    // near its end use that to hit the body.
    QCborMap outer;
    outer.insert(QStringLiteral("format"), format);
    outer.insert(QStringLiteral("version"), version);
    // The checksum is taken from the content passed in. A body edited by a test therefore still
    // passes the checksum, and the reader gets as far as the rule the test is about.
    outer.insert(QStringLiteral("sha256"), QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    outer.insert(QStringLiteral("content"), content);
    return outer.toCborValue().toCbor();
}

// Encodes one item from anything that converts to QCborValue. Tests join such items by hand into
// layouts that a QCborMap would not encode, such as a map whose head declares more than follows.
QByteArray Cbor(QCborValue v) { return v.toCbor(); }

// The code units of a wide string, one by one: converting it to a QString would hide a leading
// byte-order mark, which QString drops.
QString Units(const std::wstring& text)
{
    QString out;
    // Each unit becomes its hex value and a space, so L"AB" gives "41 42 ". Two texts that would
    // look the same when printed still compare as different if one of them carries an extra mark.
    for (wchar_t c : text)
        out += QString::number(quint32(c), 16) + QLatin1Char(' ');
    return out;
}

// A text item of definite length around the bytes, whatever they are.
QByteArray TextItem(const QByteArray& bytes)
{
    QByteArray head;
    // CBOR puts a text length below 24 into the head byte itself, one below 256 into one further
    // byte, and a longer one into two bytes, high byte first: 300 gives 79 01 2c. Two length bytes
    // are the most written here, so the text must be shorter than 65536 bytes.
    const int n = bytes.size();
    if (n < 24) {
        head.append(char(0x60 | n));
    } else if (n < 256) {
        head.append(char(0x78));
        head.append(char(n));
    } else {
        head.append(char(0x79));
        head.append(char(n >> 8));
        head.append(char(n & 0xff));
    }
    return head + bytes;
}

// CBOR heads that declare far more than follows them.
QByteArray HugeText() { return QByteArray("\x7a\x40\x00\x00\x00" "abc", 8); }   // text of 1 GiB
// The explicit length of 8 (five head bytes and "abc") is needed because the literal holds zero
// bytes, at which a plain C string would end. The literal is split before "abc" because a hex
// escape would otherwise take the letters as further hex digits.
QByteArray HugeBytes() { return QByteArray("\x5a\x7f\x00\x00\x00" "abc", 8); }  // bytes of 2 GiB

// Caps this process's address space a little above what it uses now.
void CapAddressSpace(std::size_t headroom)
{
    // The first number in statm is the whole mapped size of the process in pages. The limit counts
    // what is mapped already, so the headroom is added to it; a fixed limit could lie below the
    // current size and make the first allocation fail.
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + headroom;
    // Soft and hard limit are lowered together, and an ordinary process cannot raise its hard
    // limit again. Call this in a child process, never in the test process itself.
    const rlimit limit{cap, cap};
    setrlimit(RLIMIT_AS, &limit);
}

// Gives each test a project with three levels, an elevation view and one placed foundation whose
// family has a shared geometry and two types. The instance also carries external data and a
// parameter override, so one saved file covers these as well. The document, view and instance
// pointers are borrowed: they belong to the application's document and must not be used once
// TearDown has closed it.
class ModelFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = corvid::test::TempDir(QStringLiteral("files"));
        m_doc = IApplication::Get()->NewDocument(DocumentKind::Project);
        auto* old = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"室外地坪", -0.45, false);
        auto* f1 = IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"1F", 0.0, true);
        IGenericElement::CreateLevel(m_doc, BuiltInCategoryUniIdentities::BICU_NEW_ELEVATION, L"2F", 3.6, true);
        (void)old;
        m_view = IModelView::Create(m_doc, L"ElevationViewType", L"南立面", BuiltInViewType::Elevation);
        m_view->SetOrigin(Vector3d(1, -20, 0));
        m_view->SetDirections(Vector3d(1, 0, 0), Vector3d(0, 0, 1), Vector3d(0, 1, 0));
        m_view->SetWorkPlane(IPlane::Create(Vector3d(0, -20, 0), Vector3d(0, -1, 0)));
        m_view->SetWorkLevelId(f1->GetElementId());
        m_view->SetNumericProperty(L"Scale", 100);

        // Most options keep their defaults. The shared geometry puts references into the family's
        // shape, and the second type makes the type list longer than the one entry that is placed.
        mf::FamilyOptions o;
        o.category = cv::CorVidCategoryUniIdentities::BICU_CONCRETE_INDEPENDENT_FOUNDATION;
        o.withSharedGeometry = true;
        o.typeCount = 2;
        m_familyPath = mf::WriteFamily(m_dir.toStdWString(), L"独立基础J1", mf::MakeFamilyData(o));
        m_instance = mf::LoadAndPlace(m_doc, m_familyPath, f1->GetElementId(), Vector3d(3, 4, 0));
        // A fatal failure in SetUp keeps the test body from running, so the tests may use
        // m_instance without checking it again.
        ASSERT_NE(m_instance, nullptr);
        // The external data refers to a document and to ids within it. The round-trip test uses
        // this to see that, after loading, the data belongs to the reopened document and not to
        // the one it was saved from.
        m_instance->GetExternalDataComponent()->RegisterExternalData(
            L"OnTopography", NewOwner<cv::CvPointElementExternalData>(m_doc, m_instance->GetElementId(), f1->GetElementId(),
                                                                      ElementId::InvalidID));
        // This is the first and only entry in the instance's override list. The round trip expects
        // the bottom offset to be hidden because of it, and the test of broken project bodies
        // edits it as overrides[0].
        m_instance->GetElementParameters()->AddParameterOverride(cv::CvSimplifiedParameterOverrider::Create(
            GetParamDef_BottomOffsetBuiltInParameter()->GetUid(), false, true, true, false, false, L"偏移", true, nullptr));
    }
    // The application object is shared by the tests in the process. Documents a test opened would
    // otherwise stay in its list and be there for the next test.
    void TearDown() override { IApplication::Get()->CloseAllDocuments(); }

    QString m_dir;
    std::wstring m_familyPath;
    IDocument* m_doc = nullptr;
    IModelView* m_view = nullptr;
    IInstance* m_instance = nullptr;
};

} // namespace

// The document hash compares the content as a whole; the single getters after it show the same
// through the public interfaces. Later parts go on to use the saved file without its family file,
// and the reopened document as the base for a new element.
TEST_F(ModelFileTest, ProjectRoundTripKeepsEveryField)
{
    const std::wstring path = (m_dir + QStringLiteral("/工程.cvproj")).toStdWString();
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(path, &error)) << QString::fromStdWString(error).toStdString();
    // A successful save clears the modified mark. The tests of failing saves rely on the opposite,
    // that the mark stays when nothing was written.
    EXPECT_FALSE(m_doc->IsModified());

    IDocument* reopened = IApplication::Get()->OpenDocument(path, &error);
    ASSERT_NE(reopened, nullptr) << QString::fromStdWString(error).toStdString();
    EXPECT_EQ(reopened->GetDocumentKind(), DocumentKind::Project);
    EXPECT_EQ(reopened->GetDocumentHash(), m_doc->GetDocumentHash());
    EXPECT_EQ(reopened->GetElementCount(), m_doc->GetElementCount());
    EXPECT_EQ(reopened->GetName(), L"工程.cvproj");

    // What the hash covers, seen through the interfaces.
    auto* view = dynamic_cast<IModelView*>(reopened->GetElement(m_view->GetElementId()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetViewTypeName(), L"ElevationViewType");
    EXPECT_EQ(view->GetBuiltInViewType(), BuiltInViewType::Elevation);
    EXPECT_EQ(view->GetUpDirection(), Vector3d(0, 0, 1));
    EXPECT_TRUE(view->GetWorkPlane()->IsEqual(*m_view->GetWorkPlane()));
    double scale = 0;
    EXPECT_TRUE(view->GetNumericProperty(L"Scale", scale));
    EXPECT_EQ(scale, 100);
    auto* instance = dynamic_cast<IInstance*>(reopened->GetElement(m_instance->GetElementId()));
    ASSERT_NE(instance, nullptr);
    // The position is the point given to LoadAndPlace in SetUp. It has to come from the project
    // file, since it is not part of the family.
    EXPECT_EQ(instance->GetElementPosition()->GetPositionGeometry2d()->GetLocationPoint(), Vector3d(3, 4, 0));
    EXPECT_FALSE(instance->GetElementParameters()->IsParameterVisible(GetParamDef_BottomOffsetBuiltInParameter()->GetUid()));
    auto* data = dynamic_cast<const cv::CvPointElementExternalData*>(
        instance->GetExternalDataComponent()->GetExternalData(L"OnTopography"));
    ASSERT_NE(data, nullptr);
    // The data's level id and the instance's own level were stored separately, so their agreement
    // shows that ids keep their meaning through the file.
    EXPECT_EQ(data->GetWorkLevelId(), instance->GetAssociatedLevelId());
    EXPECT_EQ(data->GetDocument(), reopened);

    // The project opens without its family files.
    QFile::remove(QString::fromStdWString(m_familyPath));
    // With the family file deleted, the family has to come out of the project file itself.
    IDocument* again = IApplication::Get()->OpenDocument(path, &error);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(IFamily::GetFamilyByName(again, L"独立基础J1"), nullptr);

    // New ids continue above the saved ones.
    auto* level = IGenericElement::CreateLevel(reopened, BuiltInCategoryUniIdentities::BICU_ELEVATION, L"新", 1, false);
    // The new level is compared with the ids of the original document, which are the ones that
    // were saved. The reopened document's list would contain the new level too, and no id is
    // greater than itself.
    for (IElement* e : m_doc->GetAllElements())
        EXPECT_GT(level->GetElementId().AsInt64(), e->GetElementId().AsInt64());
}

TEST_F(ModelFileTest, FamilyFileRoundTripKeepsEveryField)
{
    // The template and visibility flags are set against the FamilyOptions defaults, so that a
    // field lost on the way is more likely to show. The in-place category differs from the
    // family's own, so reading one in place of the other fails as well.
    mf::FamilyOptions o;
    o.category = BuiltInCategoryUniIdentities::BICU_STEP_INS;
    o.fromPointFamilyTemplate = false;
    o.isInplace = true;
    o.inplaceCategory = cv::CorVidCategoryUniIdentities::CV_SUPPORT_COLUMN;
    o.visibleForEdit = false;
    o.withSharedGeometry = true;
    o.typeCount = 3;
    const FamilyFileData written = mf::MakeFamilyData(o);
    const std::wstring path = mf::WriteFamily(m_dir.toStdWString(), L"台阶T1", written);
    ASSERT_FALSE(path.empty());

    FamilyFileData read;
    std::wstring error;
    ASSERT_TRUE(FamilyFile::Read(path, read, &error));
    EXPECT_EQ(read.category, written.category);
    // The name is compared apart from the identity, so this check does not depend on what the
    // identity's == takes into account.
    EXPECT_EQ(read.category.GetName(), written.category.GetName());
    EXPECT_EQ(read.fromPointFamilyTemplate, false);
    EXPECT_EQ(read.isInplace, true);
    EXPECT_EQ(read.inplaceCategory, written.inplaceCategory);
    EXPECT_EQ(read.visibleForEdit, false);
    EXPECT_TRUE(read.instanceTypes == written.instanceTypes);
    ASSERT_EQ(read.styles.size(), 1u);
    EXPECT_EQ(read.styles[0].localId, ElementId(1));
    EXPECT_TRUE(read.styles[0].data->IsEqual(*written.styles[0].data));
    ASSERT_EQ(read.materials.size(), 1u);
    EXPECT_TRUE(read.materials[0].data->IsEqual(*written.materials[0].data));
    ASSERT_EQ(read.sharedGeometries.size(), 1u);
    // Shapes are compared through their encoded form, which covers the nested groups, meshes and
    // references in one comparison.
    EXPECT_EQ(GraphicsCodec::ElementShapeToCbor(*read.sharedGeometries[0].shape),
              GraphicsCodec::ElementShapeToCbor(*written.sharedGeometries[0].shape));
    EXPECT_EQ(GraphicsCodec::ElementShapeToCbor(*read.shape), GraphicsCodec::ElementShapeToCbor(*written.shape));

    // Opened as a document, saved and read again: the same bytes.
    IDocument* family = IApplication::Get()->OpenDocument(path, &error);
    ASSERT_NE(family, nullptr);
    EXPECT_TRUE(family->IsFamilyDocument());
    ASSERT_NE(IFamilyDefinition::Get(family), nullptr);
    const std::wstring copy = (m_dir + QStringLiteral("/台阶T1副本.cvfam")).toStdWString();
    ASSERT_TRUE(family->SaveAs(copy, &error));
    // Equal bytes show two things together: turning the file into a document and back loses
    // nothing, and writing the same content twice gives the same file.
    EXPECT_EQ(ReadAll(QString::fromStdWString(copy)), ReadAll(QString::fromStdWString(path)));
}

// Every kind of damaged file: a clear error naming the file, no document opened, and a project
// that tries to load it as a family stays exactly as it was.
TEST_F(ModelFileTest, DamagedFilesGiveAClearErrorAndChangeNothing)
{
    const std::wstring projectPath = (m_dir + QStringLiteral("/好.cvproj")).toStdWString();
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(projectPath, &error));
    const QByteArray project = ReadAll(QString::fromStdWString(projectPath));
    const QByteArray family = ReadAll(QString::fromStdWString(m_familyPath));
    // The changed byte lies 20 from the end and so inside the content, which is the last entry of
    // the envelope. The envelope still parses and the checksum is what differs, hence the text for
    // a damaged file and not the one for a damaged or incomplete file. An XOR with a value other
    // than zero changes the byte whatever it was.
    QByteArray flipped = family;
    flipped[flipped.size() - 20] = char(flipped[flipped.size() - 20] ^ 0x5A);
    const QByteArray content = QCborValue::fromCbor(family).toMap().value(QStringLiteral("content")).toByteArray();
    ASSERT_FALSE(content.isEmpty());

    // The family's body with one entry of its styles or materials changed, checksum intact.
    const QCborMap body = QCborValue::fromCbor(content).toMap();
    // Takes a copy of the body, changes one key in the first entry of the named list and wraps the
    // result with a fresh checksum. A row built this way gets past the envelope and is judged by
    // what its body says.
    auto withEntry = [&](const char* list, const char* key, const QCborValue& value) {
        QCborMap changed = body;
        QCborArray entries = changed.value(QLatin1String(list)).toArray();
        QCborMap entry = entries.at(0).toMap();
        // A default QCborValue is undefined, and here it stands for removing the key. The two rows
        // about data that is absent use this.
        if (value.isUndefined())
            entry.remove(QLatin1String(key));
        else
            entry.insert(QLatin1String(key), value);
        // Qt's CBOR containers are values: toArray and toMap return copies. Each changed copy must
        // be put back into the one around it, entry into list and list into body, or the edit is
        // lost.
        entries[0] = entry;
        changed.insert(QLatin1String(list), entries);
        return Envelope(QStringLiteral("corvid-family"), 1, QCborValue(changed).toCbor());
    };
    // withEntry takes the first entry of a list without a check of its own, so both lists have to
    // be known to hold something before the rows are built.
    ASSERT_FALSE(body.value(QLatin1String("styles")).toArray().isEmpty());
    ASSERT_FALSE(body.value(QLatin1String("materials")).toArray().isEmpty());

    struct Row {
        const char* name;
        QByteArray bytes; // written to the file; a null array leaves no file at all
        QString expectedStart;
        QString expectedReason = QString(); // also in the text, when given
    };
    const std::vector<Row> rows = {
        {"missing", QByteArray(), QStringLiteral("文件不存在：")},
        {"empty", QByteArray(""), QStringLiteral("文件为空：")},
        {"truncated", family.left(family.size() / 2), QStringLiteral("文件已损坏或不完整：")},
        {"one byte short", family.left(family.size() - 1), QStringLiteral("文件已损坏或不完整：")},
        {"trailing bytes", family + QByteArray("xx"), QStringLiteral("文件已损坏或不完整：")},
        {"flipped byte", flipped, QStringLiteral("文件已损坏：")},
        {"plain text", QByteArray("hello, not a model"), QStringLiteral("文件已损坏或不完整：")},
        {"newer version", Envelope(QStringLiteral("corvid-family"), 2, content), QStringLiteral("文件版本2不受支持（支持的版本为1）：")},
        {"version zero", Envelope(QStringLiteral("corvid-family"), 0, content), QStringLiteral("文件版本0不受支持（支持的版本为1）：")},
        {"foreign format", Envelope(QStringLiteral("other-app"), 1, content), QStringLiteral("不是Corvid的文件：")},
        {"project as family", project, QStringLiteral("文件类型不对：")},
        {"body not a family", Envelope(QStringLiteral("corvid-family"), 1, QCborValue(QCborMap()).toCbor()),
         QStringLiteral("族文件内容无效：")},
        {"style data not a style", withEntry("styles", "style", QStringLiteral("红色")), QStringLiteral("族文件内容无效："),
         QStringLiteral("样式数据无效")},
        {"style without its data", withEntry("styles", "style", QCborValue()), QStringLiteral("族文件内容无效："),
         QStringLiteral("族样式: 缺少字段“style”")},
        {"material data not a material", withEntry("materials", "material", QCborArray{1, 2}),
         QStringLiteral("族文件内容无效："), QStringLiteral("材质数据无效")},
        {"material without its data", withEntry("materials", "material", QCborValue()), QStringLiteral("族文件内容无效："),
         QStringLiteral("族材质: 缺少字段“material”")},
    };
    // The hash and the number of open documents are taken once, before the first row. A change
    // made by one row therefore also shows in the rows after it.
    const std::string projectHash = m_doc->GetDocumentHash();
    const std::size_t openCount = IApplication::Get()->GetDocuments().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = m_dir + QStringLiteral("/坏族.cvfam");
        QFile::remove(path);
        // A null array and an empty one are different here: the "missing" row writes nothing,
        // while the "empty" row writes a file of length zero. The path is reused, so the file of
        // the row before had to be removed first.
        if (!row.bytes.isNull())
            WriteAll(path, row.bytes);

        std::wstring loadError;
        FamilyLoadOptionsDefaultImpl options(FamilyFoundStrategy::Overwrite);
        EXPECT_EQ(FamilyUtils::LoadFamily(m_doc, LoadFamilyInfos(path.toStdWString(), -1, -1, nullptr), loadError, &options,
                                          nullptr),
                  nullptr);
        const QString text = QString::fromStdWString(loadError);
        EXPECT_TRUE(text.startsWith(row.expectedStart)) << text.toStdString();
        EXPECT_TRUE(text.contains(path)) << text.toStdString();
        // A row that gives no separate reason passes this check whatever the text says; the start
        // and the path are then what is tested.
        EXPECT_TRUE(text.contains(row.expectedReason)) << text.toStdString();
        // An unchanged hash shows that the failed load took nothing into the project, not even a
        // style or material read before the failure.
        EXPECT_EQ(m_doc->GetDocumentHash(), projectHash);

        if (QByteArray(row.name) == "project as family")
            continue; // a whole project file, which OpenDocument rightly opens
        std::wstring openError;
        // The same bytes now go through OpenDocument, which has to refuse them too and must not
        // leave a half-read document in the application's list.
        EXPECT_EQ(IApplication::Get()->OpenDocument(path.toStdWString(), &openError), nullptr);
        EXPECT_FALSE(openError.empty());
        EXPECT_EQ(IApplication::Get()->GetDocuments().size(), openCount);
    }

    // A damaged project file does not open either.
    WriteAll(QString::fromStdWString(projectPath), project.left(project.size() - 3));
    // Cutting three bytes leaves the content byte string shorter than its declared length, so the
    // envelope itself is incomplete.
    EXPECT_EQ(IApplication::Get()->OpenDocument(projectPath, &error), nullptr);
    EXPECT_TRUE(QString::fromStdWString(error).startsWith(QStringLiteral("文件已损坏或不完整："))) << QString::fromStdWString(error).toStdString();
    // The body is an empty map under a valid checksum, yet the expected error is about the
    // version. The version therefore has to be judged before the body is.
    WriteAll(QString::fromStdWString(projectPath), Envelope(QStringLiteral("corvid-project"), 7, QCborValue(QCborMap()).toCbor()));
    EXPECT_EQ(IApplication::Get()->OpenDocument(projectPath, &error), nullptr);
    EXPECT_TRUE(QString::fromStdWString(error).startsWith(QStringLiteral("文件版本7不受支持"))) << QString::fromStdWString(error).toStdString();
    EXPECT_EQ(IApplication::Get()->GetDocuments().size(), openCount);
}

// Project bodies, checksum intact, that break a rule of the format: each edit of the saved body
// must make the project refuse to open, with the reason, and leave no document behind.
TEST_F(ModelFileTest, ProjectBodiesThatBreakARuleAreRefused)
{
    const std::wstring path = (m_dir + QStringLiteral("/体.cvproj")).toStdWString();
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(path, &error));
    // Two decodings are needed: the file is an envelope, and its content is a byte string that
    // holds the body as CBOR of its own.
    const QCborMap body = QCborValue::fromCbor(QCborValue::fromCbor(ReadAll(QString::fromStdWString(path)))
                                                   .toMap()
                                                   .value(QStringLiteral("content"))
                                                   .toByteArray())
                              .toMap();
    const qint64 instanceId = m_instance->GetElementId().AsInt64();
    // The body with one edit made to the instance's element map.
    auto withInstance = [&](const std::function<void(QCborMap&)>& edit) {
        // Finds the instance by its id, lets the edit change a copy of its map and puts the copy
        // back. Should no element match, the body stays as it was; the project would then open and
        // the row would fail, so a missed edit cannot pass unnoticed.
        QCborMap changed = body;
        QCborArray elements = changed.value(QStringLiteral("elements")).toArray();
        for (qsizetype i = 0; i < elements.size(); ++i) {
            QCborMap element = elements.at(i).toMap();
            if (element.value(QStringLiteral("id")).toInteger() == instanceId) {
                edit(element);
                elements[i] = element;
            }
        }
        changed.insert(QStringLiteral("elements"), elements);
        return QCborValue(changed).toCbor();
    };
    // Changes one key of the instance's first override, the one SetUp added. The override sits
    // three containers deep (element, parameters, overrides), and each level is written back after
    // the change.
    auto editOverride = [&](const char* key, const QCborValue& value) {
        return withInstance([=](QCborMap& element) {
            QCborMap parameters = element.value(QStringLiteral("parameters")).toMap();
            QCborArray overrides = parameters.value(QStringLiteral("overrides")).toArray();
            QCborMap o = overrides.at(0).toMap();
            o.insert(QLatin1String(key), value);
            overrides[0] = o;
            parameters.insert(QStringLiteral("overrides"), overrides);
            element.insert(QStringLiteral("parameters"), parameters);
        });
    };
    // Makes an identity in the file's form, with a name but with the GUID under test. The name is
    // present and valid, so the refusal can only be due to the GUID.
    auto identity = [](const QString& guid) {
        QCborMap m;
        m.insert(QStringLiteral("guid"), guid);
        m.insert(QStringLiteral("name"), QStringLiteral("无"));
        return m;
    };

    struct Row {
        const char* name;
        QByteArray body;
        QString reason;
    };
    const std::vector<Row> rows = {
        {"override of no parameter", editOverride("parameter", identity(QString())), QStringLiteral("参数覆盖")},
        {"override of the null GUID",
         editOverride("parameter", identity(QStringLiteral("00000000-0000-0000-0000-000000000000"))),
         QStringLiteral("参数覆盖")},
    };
    const std::size_t openCount = IApplication::Get()->GetDocuments().size();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString bad = m_dir + QStringLiteral("/坏体.cvproj");
        // Format, version and checksum are right, which leaves the reading of the body as the
        // place where the refusal has to come from.
        WriteAll(bad, Envelope(QStringLiteral("corvid-project"), 1, row.body));
        std::wstring openError;
        IDocument* opened = IApplication::Get()->OpenDocument(bad.toStdWString(), &openError);
        if (opened)
            opened->GetDocumentHash(); // what a wrongly accepted body then does to its reader
        EXPECT_EQ(opened, nullptr);
        const QString text = QString::fromStdWString(openError);
        // The path must follow the opening words at once, which pins down both the kind of error
        // and the file it is about.
        EXPECT_TRUE(text.startsWith(QStringLiteral("项目文件内容无效：") + bad)) << text.toStdString();
        EXPECT_TRUE(text.contains(row.reason)) << text.toStdString();
        EXPECT_EQ(IApplication::Get()->GetDocuments().size(), openCount);
    }
}

// Projects are read element by element from the file as it streams in. Bodies another writer
// could make (containers of unknown length, fields this reader does not know, elements larger
// than what is read at a time) and envelopes in another order open as the same document.
TEST_F(ModelFileTest, ProjectsInAnyValidLayoutOpenAsTheSameDocument)
{
    const std::wstring saved = (m_dir + QStringLiteral("/原.cvproj")).toStdWString();
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(saved, &error));
    const QByteArray file = ReadAll(QString::fromStdWString(saved));
    const QByteArray content = QCborValue::fromCbor(file).toMap().value(QStringLiteral("content")).toByteArray();
    const QCborMap body = QCborValue::fromCbor(content).toMap();
    const QCborArray elements = body.value(QStringLiteral("elements")).toArray();
    // Element 1 is edited below, so the list needs more than a token entry; SetUp provides levels,
    // a view and a family with its instance.
    ASSERT_GT(elements.size(), 3);

    // Unknown length: the body map and the elements array end with a break.
    QByteArray unknownLengths("\xbf", 1);
    // 0xbf opens a map and 0x9f an array of unknown length, and 0xff closes either. The elements
    // stand before nextElementId here, while the next layout has them after it, so the reader may
    // not count on knowing the next id before the elements arrive.
    unknownLengths += Cbor(QStringLiteral("elements")) + QByteArray("\x9f", 1);
    for (QCborValue element : elements)
        unknownLengths += element.toCbor();
    unknownLengths += QByteArray("\xff", 1) + Cbor(QStringLiteral("nextElementId")) + Cbor(body.value(QStringLiteral("nextElementId")))
        + QByteArray("\xff", 1);

    // Fields of a later writer, larger than a read, in front of the elements and inside one.
    const QByteArray big(3 << 20, 'z');
    // The unknown field is 3 MiB at the top of the body. Inside element 1 it is an array with the
    // same 3 MiB of bytes and a text of 1 MiB, so skipping has to work for nested values and for
    // both kinds of string.
    QCborMap withLarge;
    withLarge.insert(QStringLiteral("later"), big);
    QCborArray largeElements = elements;
    QCborMap first = largeElements.at(1).toMap();
    first.insert(QStringLiteral("later"), QCborArray{big, QString::fromLatin1(big.left(1 << 20))});
    largeElements[1] = first;
    withLarge.insert(QStringLiteral("nextElementId"), body.value(QStringLiteral("nextElementId")));
    withLarge.insert(QStringLiteral("elements"), largeElements);

    QCborMap reordered; // the checksum and content before the format and version
    reordered.insert(QStringLiteral("sha256"), QCryptographicHash::hash(content, QCryptographicHash::Sha256));
    reordered.insert(QStringLiteral("content"), content);
    reordered.insert(QStringLiteral("format"), QStringLiteral("corvid-project"));
    reordered.insert(QStringLiteral("version"), 1);

    // The flag says how WrappedFileReader is expected to take the file. With the content ahead of
    // the format and version, the file is read whole; the other three layouts are streamed.
    struct Row { const char* name; QByteArray bytes; bool streamed; };
    const Row rows[] = {
        {"as saved", file, true},
        {"containers of unknown length", Envelope(QStringLiteral("corvid-project"), 1, unknownLengths), true},
        {"fields larger than a read", Envelope(QStringLiteral("corvid-project"), 1, QCborValue(withLarge).toCbor()), true},
        {"envelope in another order", QCborValue(reordered).toCbor(), false},
    };
    const std::string hash = m_doc->GetDocumentHash();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = m_dir + QStringLiteral("/另.cvproj");
        WriteAll(path, row.bytes);
        // The document hash must be that of the original in each row. Fields the reader does not
        // know therefore leave no trace in the document, and the layout of the file has no
        // influence on the hash.
        IDocument* opened = IApplication::Get()->OpenDocument(path.toStdWString(), &error);
        ASSERT_NE(opened, nullptr) << QString::fromStdWString(error).toStdString();
        EXPECT_EQ(opened->GetDocumentHash(), hash);
        // Closed before the next row, which writes other bytes to the same path and counts the
        // open documents again.
        IApplication::Get()->CloseDocument(opened);
        // The writer's layout is read as a stream (the whole-file reader would open it as well).
        model_detail::WrappedFileReader reader;
        ASSERT_EQ(reader.Open(path.toStdWString(), "corvid-project", 1, &error),
                  row.streamed ? model_detail::WrappedFileReader::Opened::Streamed
                               : model_detail::WrappedFileReader::Opened::ReadWhole);
        if (row.streamed) {
            // This document is built directly and not through the application, so it never enters
            // the list of open documents. The checksum is asked for after LoadBody, because
            // loading is what reads the content.
            model_detail::DocumentImpl streamed(DocumentKind::Project, std::wstring());
            QString why;
            EXPECT_TRUE(streamed.LoadBody(reader.Content(), &why)) << why.toStdString();
            EXPECT_TRUE(reader.ChecksumMatches());
            EXPECT_EQ(streamed.GetDocumentHash(), hash);
        }

        // The same bytes with their last byte damaged: refused for the checksum, nothing opened.
        QByteArray damaged = row.bytes;
        // The changed byte is the one before the last. In the three streamed layouts it belongs to
        // the content, so the checksum no longer fits. In the reordered envelope, which ends with
        // the version, it is the last letter of that key: "version" becomes "versioo" and the
        // field is no longer found.
        damaged[damaged.size() - 2] = char(damaged.at(damaged.size() - 2) ^ 0x01);
        WriteAll(path, damaged);
        const std::size_t open = IApplication::Get()->GetDocuments().size();
        EXPECT_EQ(IApplication::Get()->OpenDocument(path.toStdWString(), &error), nullptr);
        if (QByteArray(row.name) != "envelope in another order") // there the damage hits the version
            EXPECT_TRUE(QString::fromStdWString(error).contains(QStringLiteral("校验和不符"))) << QString::fromStdWString(error).toStdString();
        EXPECT_EQ(IApplication::Get()->GetDocuments().size(), open);
    }
}

// However large the project, its file is the envelope of its body, byte for byte (large bodies
// are written out as they are produced, their checksum and length put in front afterwards), and a
// save that cannot write leaves nothing behind.
TEST_F(ModelFileTest, ProjectsOfEverySizeSaveAsTheEnvelopeOfTheirBody)
{
    struct Row { const char* name; int extraInstances; };
    // Instances are added row after row: the last project fills several write buffers.
    const Row rows[] = {{"small", 0}, {"beyond one write buffer", 3000}, {"several write buffers", 6000}};
    IFamily* family = m_instance->GetFamily();
    ASSERT_NE(family, nullptr);
    const std::wstring typeName = m_instance->GetInstanceType()->GetBasicInformation()->GetName();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows build on each other because they share one document: after the last row it
        // holds 9000 instances more than SetUp made.
        for (int i = 0; i < row.extraInstances; ++i) {
            auto input = IOnePointInstanceInput::Create(m_doc, m_instance->GetAssociatedLevelId(), family->GetElementId(), typeName);
            // Spreads the instances over a grid 50 wide, using integer division for the row:
            // number 2999 lands at (49, 59).
            input->SetPoint(Vector3d(i % 50, i / 50, 0));
            ASSERT_NE(IInstance::CreateByOnePoint(input.get(), true, true), nullptr);
        }
        const QString path = m_dir + QStringLiteral("/大小%1.cvproj").arg(row.extraInstances);
        std::wstring error;
        ASSERT_TRUE(m_doc->SaveAs(path.toStdWString(), &error)) << QString::fromStdWString(error).toStdString();

        const QByteArray bytes = ReadAll(path);
        const QCborMap outer = QCborValue::fromCbor(bytes).toMap();
        const QByteArray content = outer.value(QStringLiteral("content")).toByteArray();
        // Guards the point of the row. If instances ever took less room in the file, a body below
        // 1 MiB would stop testing the large case and the test would still pass.
        if (row.extraInstances > 0)
            ASSERT_GT(content.size(), 1 << 20) << "the project is too small to leave the write buffer";
        // The envelope is built again from the content just read out of the file. Equality of the
        // bytes thus checks the stored checksum, the declared length and the order of the fields
        // together.
        EXPECT_EQ(bytes, Envelope(QStringLiteral("corvid-project"), 1, content));

        IDocument* reopened = IApplication::Get()->OpenDocument(path.toStdWString(), &error);
        ASSERT_NE(reopened, nullptr) << QString::fromStdWString(error).toStdString();
        EXPECT_EQ(reopened->GetDocumentHash(), m_doc->GetDocumentHash());
        IApplication::Get()->CloseDocument(reopened);

        // One damaged byte of the body, early, midway or last, and the file is refused.
        for (int at : {int(bytes.size() - content.size()), int(bytes.size() - content.size() / 2), int(bytes.size() - 1)}) {
            // The content is the end of the file, so size minus content length is the body's first
            // byte. Damage there changes the head of the body's map, which no longer describes
            // what follows; the error must still name the checksum and not whatever the parser
            // met.
            QByteArray damaged = bytes;
            damaged[at] = char(damaged.at(at) ^ 0x10);
            const QString damagedPath = m_dir + QStringLiteral("/损坏%1.cvproj").arg(row.extraInstances);
            WriteAll(damagedPath, damaged);
            EXPECT_EQ(IApplication::Get()->OpenDocument(damagedPath.toStdWString(), &error), nullptr) << at;
            EXPECT_TRUE(QString::fromStdWString(error).contains(QStringLiteral("校验和不符"))) << QString::fromStdWString(error).toStdString();
        }

        const QString nowhere = m_dir + QStringLiteral("/没有的目录/大小.cvproj");
        EXPECT_FALSE(m_doc->SaveAs(nowhere.toStdWString(), &error));
        EXPECT_TRUE(QString::fromStdWString(error).startsWith(QStringLiteral("无法写入文件："))) << QString::fromStdWString(error).toStdString();
        EXPECT_FALSE(QFileInfo::exists(nowhere));
        // After the failed save to a folder that does not exist, the file written earlier must
        // still have the same bytes.
        EXPECT_EQ(ReadAll(path), bytes);
    }
}

TEST_F(ModelFileTest, FailedSaveReportsAndKeepsTheDocumentsFile)
{
    const std::wstring path = (m_dir + QStringLiteral("/存.cvproj")).toStdWString();
    std::wstring error;
    ASSERT_TRUE(m_doc->SaveAs(path, &error));
    const QByteArray before = ReadAll(QString::fromStdWString(path));
    // Renaming the instance marks the document as modified and makes its content differ from the
    // file, so a save that did reach the old file would show in the bytes.
    m_instance->GetBasicInformation()->SetName(L"改了");
    EXPECT_TRUE(m_doc->IsModified());

    const std::wstring nowhere = (m_dir + QStringLiteral("/没有的目录/存.cvproj")).toStdWString();
    EXPECT_FALSE(m_doc->SaveAs(nowhere, &error));
    EXPECT_TRUE(QString::fromStdWString(error).startsWith(QStringLiteral("无法写入文件："))) << QString::fromStdWString(error).toStdString();
    // A failed SaveAs must not move the document to the new path, or the next plain Save would go
    // to the wrong place. The expected path is cleaned first because the comparison is of text.
    EXPECT_EQ(m_doc->GetFilePath(), QDir::cleanPath(QString::fromStdWString(path)).toStdWString());
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(ReadAll(QString::fromStdWString(path)), before);

    IDocument* fresh = IApplication::Get()->NewDocument(DocumentKind::Project);
    // A new document has no path, so Save has nowhere to write and must fail with its own message
    // instead of the one about a file that cannot be written.
    EXPECT_FALSE(fresh->Save(&error));
    EXPECT_EQ(error, L"文档还没有文件路径，请另存为");
}

// A save that cannot write its file (a full disk; here a file-size limit in a child) reports why
// and leaves the file it was to replace byte for byte as it was, nothing beside it, and the
// document still modified. The limit is met at once and only at the very last byte: a writer
// that drops the failure of its last write or flush renames a short file into place.
TEST_F(ModelFileTest, SaveOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    IFamily* family = m_instance->GetFamily();
    ASSERT_NE(family, nullptr);
    const std::wstring typeName = m_instance->GetInstanceType()->GetBasicInformation()->GetName();
    // The assertion inside leaves this lambda alone, not the test around it. That works because
    // the lambda returns nothing.
    auto grow = [&](int instances) {
        for (int i = 0; i < instances; ++i) {
            auto input = IOnePointInstanceInput::Create(m_doc, m_instance->GetAssociatedLevelId(), family->GetElementId(), typeName);
            input->SetPoint(Vector3d(i % 50, i / 50, 0));
            ASSERT_NE(IInstance::CreateByOnePoint(input.get(), true, true), nullptr);
        }
    };
    auto saveProject = [&](const QString& path, std::wstring* error) {
        return m_doc->SaveAs(path.toStdWString(), error);
    };
    mf::FamilyOptions o;
    o.typeCount = 3;
    FamilyFileData familyData = mf::MakeFamilyData(o);
    // The family data is captured by reference: the loop below changes a type name, and the later
    // saves have to write the changed data.
    auto saveFamily = [&](const QString& path, std::wstring* error) {
        return FamilyFile::Write(path.toStdWString(), familyData, error);
    };

    struct Row {
        const char* name;
        int growBy; // instances added before the save (a project beyond the 1 MiB write buffer)
        bool family;
    };
    const Row rows[] = {{"small project", 0, false}, {"project beyond the write buffer", 3000, false}, {"family file", 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The address difference is the row's index, so each row gets a folder of its own. The
        // listing further down can then demand that exactly one file is there.
        const QString dir = corvid::test::TempDir(QStringLiteral("full-") + QString::number(&row - rows));
        const QString path = dir + (row.family ? QStringLiteral("/满.cvfam") : QStringLiteral("/满.cvproj"));
        // The two lambdas have different types, so one is wrapped in std::function to give the
        // conditional a common type.
        const auto save = row.family ? std::function<bool(const QString&, std::wstring*)>(saveFamily) : saveProject;
        std::wstring error;
        // The old file is written before the document grows. The save that fails later would
        // therefore replace it with different and, for the grown project, much larger content.
        ASSERT_TRUE(save(path, &error));
        const QByteArray before = ReadAll(path);
        grow(row.growBy);
        // The size of the new file, from a save elsewhere; then a change of the same length
        // leaves the project modified again.
        m_instance->GetBasicInformation()->SetName(L"满盘甲");
        // Changed before the probe is saved and left alone afterwards, so the probe has the size
        // of the family file that the limited saves try to write.
        familyData.instanceTypes.at(0).name += L"改";
        // The probe measures the new file exactly, which the second limit needs: one byte less
        // than this must fail. The probe is removed again because the folder listing below would
        // count it.
        ASSERT_TRUE(save(dir + QStringLiteral("/size-probe"), &error));
        const qint64 newSize = QFileInfo(dir + QStringLiteral("/size-probe")).size();
        ASSERT_TRUE(QFile::remove(dir + QStringLiteral("/size-probe")));
        // The probe's save cleared the modified mark. The new name sets it again, and as it
        // differs in one character of the same encoded length, the file size stays as measured.
        m_instance->GetBasicInformation()->SetName(L"满盘乙");
        ASSERT_TRUE(m_doc->IsModified());
        if (row.growBy > 0)
            ASSERT_GT(newSize, 1 << 20);

        for (const qint64 limit : {qint64(64), newSize - 1}) {
            SCOPED_TRACE(limit);
            const corvid::test::ChildResult child = corvid::test::RunInChild(
                [&] {
                    // The child can only report text, so it puts "saved " in front if the save
                    // succeeded and "clean " if the document lost its modified mark. The right
                    // outcome is the bare error text, and one comparison covers the three facts.
                    std::wstring why;
                    const bool saved = save(path, &why);
                    return std::string(saved ? "saved " : "") + (m_doc->IsModified() ? "" : "clean ")
                        + QString::fromStdWString(why).toStdString();
                },
                limit);
            EXPECT_TRUE(child.exited);
            EXPECT_EQ(child.text, QStringLiteral("无法写入文件：%1（File too large）").arg(path).toStdString());
            EXPECT_EQ(ReadAll(path), before);
            // Hidden files are listed as well, so a temporary file left behind under a dotted name
            // is found too.
            EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
        }
        // The limited saves ran in child processes and left this document as it was. The same save
        // without a limit shows that the limit, and nothing in the content, was the cause of the
        // failure.
        ASSERT_TRUE(save(path, &error)) << "without the limit the same save goes through";
        EXPECT_EQ(QFileInfo(path).size(), newSize);
    }
}

// A project or family file made read-only is not replaced by a save, even where the folder may
// be written: the save says why, the file keeps its bytes and its mode, and the project stays
// modified. Made writable again, the same save goes through.
TEST_F(ModelFileTest, ReadOnlyFilesAreNotReplacedBySaving)
{
    mf::FamilyOptions o;
    FamilyFileData familyData = mf::MakeFamilyData(o);
    const auto saveProject = [&](const QString& path, std::wstring* error) { return m_doc->SaveAs(path.toStdWString(), error); };
    struct Row {
        const char* name;
        QString file;
        std::function<bool(const QString&, std::wstring*)> save;
        int growBy; // instances added first (a project beyond the 1 MiB write buffer is streamed)
    };
    const Row rows[] = {
        {"project", QStringLiteral("/只读.cvproj"), saveProject, 0},
        {"family", QStringLiteral("/只读.cvfam"),
         [&](const QString& path, std::wstring* error) { return FamilyFile::Write(path.toStdWString(), familyData, error); }, 0},
        {"project beyond the write buffer", QStringLiteral("/只读大.cvproj"), saveProject, 3000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = m_dir + row.file;
        // The instances stay in the document for later rows. The project is large from the third
        // row on, which is the last, so the first project row still tests the small case.
        for (int i = 0; i < row.growBy; ++i) {
            auto input = IOnePointInstanceInput::Create(m_doc, m_instance->GetAssociatedLevelId(), m_instance->GetFamily()->GetElementId(),
                                                        m_instance->GetInstanceType()->GetBasicInformation()->GetName());
            input->SetPoint(Vector3d(i % 50, i / 50, 0));
            ASSERT_NE(IInstance::CreateByOnePoint(input.get(), true, true), nullptr);
        }
        std::wstring error;
        ASSERT_TRUE(row.save(path, &error)) << QString::fromStdWString(error).toStdString();
        if (row.growBy > 0)
            ASSERT_GT(QFileInfo(path).size(), 1 << 20);
        const QByteArray before = ReadAll(path);
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        // The row index makes each name new, and the type name grows as well. Whichever kind the
        // row saves, its content now differs from the file, so a replaced file would show in the
        // bytes.
        m_instance->GetBasicInformation()->SetName(L"只读之后" + std::to_wstring(&row - rows));
        familyData.instanceTypes.at(0).name += L"改";

        EXPECT_FALSE(row.save(path, &error));
        EXPECT_EQ(QString::fromStdWString(error), QStringLiteral("无法写入文件：%1（File is not writable）").arg(path));
        EXPECT_EQ(ReadAll(path), before);
        // None of the three write bits may have come back: a file swapped in by renaming would
        // carry the mode of the new file.
        EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther), 0);
        // The folder is shared with other files, so the filter takes names that begin with this
        // one. A temporary file named after its target with an ending added would match too.
        EXPECT_EQ(QDir(m_dir).entryList({QFileInfo(path).fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden),
                  QStringList{QFileInfo(path).fileName()});
        if (!row.file.endsWith(QStringLiteral(".cvfam")))
            EXPECT_TRUE(m_doc->IsModified());

        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        EXPECT_TRUE(row.save(path, &error)) << QString::fromStdWString(error).toStdString();
        // Different bytes show that the save really wrote something new, so the unchanged bytes
        // after the refusal were not just the same content written again.
        EXPECT_NE(ReadAll(path), before);
    }
}

// A file beyond the size bound is refused by its size, before a byte of it is read: the reads
// run in a child whose address space could not hold the file. The files are sparse.
TEST(ModelFileSizes, FilesBeyondTheBoundAreRefusedAsTooLargeBeforeReading)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("too-large"));
    // The sizes are 1610612736 and 3221225472 bytes. Both exceed the bound of 1073741824, and they
    // lie on either side of 2147483648, where a size held in a signed 32-bit number would turn
    // negative.
    for (const qint64 size : {(qint64(3) << 29), (qint64(3) << 30)}) {
        for (const bool project : {true, false}) {
            SCOPED_TRACE(std::to_string(size) + (project ? " project" : " family"));
            const QString path = dir + (project ? QStringLiteral("/巨大.cvproj") : QStringLiteral("/巨大.cvfam"));
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ASSERT_GE(fd, 0);
            // Extending the file with ftruncate gives it its size without writing data, which
            // keeps even the 3 GiB case quick and small on disk.
            ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
            ::close(fd);
            const corvid::test::ChildResult child = corvid::test::RunInChild([&] {
                // 256 MiB of headroom is enough for normal work but far less than either file, so
                // trying to read the file whole would fail in the child.
                CapAddressSpace(std::size_t(256) << 20);
                std::wstring error;
                FamilyFileData data;
                const bool refused = project ? IApplication::Get()->OpenDocument(path.toStdWString(), &error) == nullptr
                                             : !FamilyFile::Read(path.toStdWString(), data, &error);
                // The prefix marks a file that was accepted. The expected text has no prefix, so
                // acceptance and a wrong message fail the same comparison.
                return std::string(refused ? "" : "opened ") + QString::fromStdWString(error).toStdString();
            });
            EXPECT_TRUE(child.exited);
            EXPECT_EQ(child.text, QStringLiteral("文件太大，无法打开：%1（%2字节，最多1073741824字节）").arg(path).arg(size).toStdString());
            if (project && size > (qint64(1) << 31)) {
                const corvid::test::ChildResult english = corvid::test::RunInChild([&] {
                    // The language is switched inside the child, so the tests that follow in this
                    // process keep expecting the Chinese texts. One size is enough here, as just
                    // the wording is new.
                    TranslatorManager::Get()->SetLanguage(L"en");
                    std::wstring error;
                    IApplication::Get()->OpenDocument(path.toStdWString(), &error);
                    return QString::fromStdWString(error).toStdString();
                });
                EXPECT_EQ(english.text, QStringLiteral("The file is too large to open: %1 (%2 bytes, at most 1073741824 bytes)")
                                            .arg(path)
                                            .arg(size)
                                            .toStdString());
            }
            QFile::remove(path);
        }
    }
}

// A file that declares a string longer than its bytes is refused before anything is
// allocated for it: each read runs in a child whose address space is capped, so a reader that
// believes the declared size dies there instead of failing with the error text.
TEST(ModelFileSizes, DeclaredSizesBeyondTheDataAreRefusedWithoutAllocating)
{
    const QString dir = corvid::test::TempDir(QStringLiteral("sizes"));
    // The head 0xa4 announces four pairs, and the last key, content, is left without its value.
    // The row adds a byte string head that declares 0x7f000000 bytes, of which three are there.
    const QByteArray header = QByteArray("\xa4") + Cbor(QStringLiteral("format")) + Cbor(QStringLiteral("corvid-family"))
        + Cbor(QStringLiteral("version")) + Cbor(1) + Cbor(QStringLiteral("sha256")) + Cbor(QByteArray(32, '\0'))
        + Cbor(QStringLiteral("content"));
    // 0xa2 opens the body with two pairs and 0x81 an array of one element. The row adds that
    // element as a map with a name whose text declares 1 GiB.
    const QByteArray projectHead = QByteArray("\xa2") + Cbor(QStringLiteral("nextElementId")) + Cbor(2)
        + Cbor(QStringLiteral("elements")) + QByteArray("\x81");

    struct Row {
        const char* name;
        QByteArray bytes;
        bool project; // opened as a project, else read as a family file
        QString expectedStart;
    };
    // The three rows place the impossible length at different depths: in the envelope, in a family
    // body and in an element of a project. The last two have a correct checksum, so they are
    // refused for their body.
    const std::vector<Row> rows = {
        {"file content longer than the file", header + HugeBytes(), false, QStringLiteral("文件已损坏或不完整：")},
        {"family body text longer than the body",
         Envelope(QStringLiteral("corvid-family"), 1, QByteArray("\xa1") + Cbor(QStringLiteral("category")) + HugeText()),
         false, QStringLiteral("文件已损坏：")},
        {"project element name longer than the body",
         Envelope(QStringLiteral("corvid-project"), 1, projectHead + QByteArray("\xa1") + Cbor(QStringLiteral("name")) + HugeText()),
         true, QStringLiteral("项目文件内容无效：")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The project row uses this .cvfam name too, and still has to get the error for project
        // content: the ending of the name does not decide how the file is read.
        const QString path = dir + QStringLiteral("/大.cvfam");
        WriteAll(path, row.bytes);
        // The statement runs in a child process, which leaves with 0 only if the read was refused
        // with the right start and the path in its text. A crash from a failed allocation ends the
        // child in another way and fails the row.
        EXPECT_EXIT(
            {
                CapAddressSpace(std::size_t(256) << 20);
                std::wstring error;
                bool refused;
                if (row.project) {
                    refused = IApplication::Get()->OpenDocument(path.toStdWString(), &error) == nullptr;
                } else {
                    FamilyFileData data;
                    refused = !FamilyFile::Read(path.toStdWString(), data, &error);
                }
                const QString text = QString::fromStdWString(error);
                const bool ok = refused && text.startsWith(row.expectedStart) && text.contains(path);
                if (!ok)
                    std::fprintf(stderr, "read gave: %s\n", text.toUtf8().constData());
                std::fflush(stderr);
                _exit(ok ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

// An element read from its bytes answers every getter as the same element decoded into a map
// does: the same values, the same failures with the same reasons.
TEST(CborReaderForms, ReadingTheBytesAnswersAsReadingTheDecodedMap)
{
    // Hex is used for forms the Qt encoder is not asked to write here, such as half floats,
    // chunked texts, tags and containers of unknown length.
    auto raw = [](const char* hex) { return QByteArray::fromHex(hex); };
    QCborMap identity{{QStringLiteral("guid"), QStringLiteral("6C1E2A01-5B7D-4E21-9A10-3F5211C00101")},
                      {QStringLiteral("name"), QStringLiteral("强度")}};
    struct Row { const char* name; QByteArray value; };
    const Row rows[] = {
        {"small integer", Cbor(7)},
        {"negative integer", Cbor(qint64(-123456789012))},
        {"most negative", Cbor(std::numeric_limits<qint64>::min())},
        {"beyond 64-bit signed", raw("1bffffffffffffffff")},
        {"negative beyond 64-bit", raw("3bffffffffffffffff")},
        {"double", Cbor(2.5)},
        {"half float", raw("f93e00")},
        {"single float", raw("fa3fc00000")},
        {"NaN", Cbor(std::numeric_limits<double>::quiet_NaN())},
        {"infinity", raw("f97c00")},
        {"text", Cbor(QStringLiteral("plain"))},
        {"text in Chinese", Cbor(QStringLiteral("混凝土强度等级"))},
        {"text with a byte-order mark", Cbor(QString(QChar(0xFEFF)) + QStringLiteral("x"))},
        {"text in chunks", raw("7f6261626163ff")},
        {"bytes", Cbor(QByteArray("ab"))},
        {"true", Cbor(true)},
        {"false", Cbor(false)},
        {"null", Cbor(QCborValue(nullptr))},
        {"undefined", raw("f7")},
        {"vector", Cbor(QCborArray{1, 2.5, -3})},
        {"vector with a half float", raw("8301f93e0003")},
        {"vector of two", Cbor(QCborArray{1, 2})},
        {"vector with a NaN", Cbor(QCborArray{1, std::numeric_limits<double>::quiet_NaN(), 3})},
        {"vector of unknown length", raw("9f010203ff")},
        {"vector with a text", Cbor(QCborArray{1, QStringLiteral("2"), 3})},
        {"identity", Cbor(identity)},
        {"identity without a name", Cbor(QCborMap{{QStringLiteral("guid"), QStringLiteral("6C1E2A01-5B7D-4E21-9A10-3F5211C00101")}})},
        {"identity with the empty guid", Cbor(QCborMap{{QStringLiteral("guid"), QString()}, {QStringLiteral("name"), QStringLiteral("无")}})},
        {"identity with a bad guid", Cbor(QCborMap{{QStringLiteral("guid"), QStringLiteral("nope")}})},
        {"identity with a byte-order mark before its name",
         Cbor(QCborMap{{QStringLiteral("guid"), QStringLiteral("6C1E2A01-5B7D-4E21-9A10-3F5211C00102")},
                       {QStringLiteral("name"), QString(QChar(0xFEFF)) + QStringLiteral("强度")}})},
        {"identity with a number for a name", Cbor(QCborMap{{QStringLiteral("guid"), QString()}, {QStringLiteral("name"), 3}})},
        {"identity of unknown length", raw("bf646775696460646e616d656141ff")},
        {"map", Cbor(QCborMap{{QStringLiteral("a"), 1}})},
        {"map of unknown length", raw("bf616102ff")},
        {"array of maps and others", Cbor(QCborArray{QCborMap{{QStringLiteral("a"), 3}}, 4, QCborMap{}})},
        {"array of unknown length", raw("9fa1616105f6ff")},
        {"tagged integer", raw("c11a5f000000")},
    };
    // Each getter is tried on each value, matching or not. Asking for an Int where a text stands
    // is as much part of the comparison as the cases that succeed.
    const char* const getters[] = {"Int", "Double", "Bool", "Str", "Id", "Vec", "Uid", "Array", "Map", "Value", "Peek", "SubMap", "Maps"};
    // Twice: a second read of the same bytes may be answered from what the first one learnt.
    for (int pass = 0; pass < 2; ++pass)
    for (const Row& row : rows) {
        // When the value is absent from "x" it stands under "y", and the later pair gives "x" the
        // value 1. The reader then has to step over the row's value, whatever its form, and still
        // find that 1. When present, the row's value comes first and the 1 must be ignored.
        for (const bool present : {true, false}) {
            // {"x": <value>, "x": 1 (a repeat: the first counts), "other": 0} or the value under another key
            const QByteArray key = Cbor(QStringLiteral("x"));
            const QByteArray encoded = QByteArray("\xa3", 1) + (present ? key : Cbor(QStringLiteral("y"))) + row.value
                + key + Cbor(1) + Cbor(QStringLiteral("other")) + Cbor(0);
            QCborParserError parseError;
            const QCborMap decoded = QCborValue::fromCbor(encoded, &parseError).toMap();
            // Both sides must start from valid CBOR. If the decoder stopped early, the map would
            // lack fields and the comparison would no longer say anything about the getters.
            ASSERT_EQ(parseError.error, QCborError::NoError) << row.name;
            for (const char* getter : getters) {
                SCOPED_TRACE(std::string(row.name) + (present ? "" : " (absent)") + " via " + getter + " pass " + std::to_string(pass));
                // Both readers are made anew for each getter, because a reader remembers its first
                // error and a failed getter would otherwise colour the answers after it.
                model_detail::CborReader tree(decoded, QStringLiteral("构件"));
                model_detail::CborReader bytes(encoded.constData(), encoded.size(), QStringLiteral("构件"));
                auto answer = [&](model_detail::CborReader& r) {
                    const std::string g = getter;
                    QString value;
                    if (g == "Int") value = QString::number(r.Int("x"));
                    // Seventeen significant digits tell any two different doubles apart, so a
                    // last-bit difference between the two ways of reading is visible.
                    if (g == "Double") value = QString::number(r.Double("x"), 'g', 17);
                    if (g == "Bool") value = QString::number(r.Bool("x"));
                    if (g == "Str") value = Units(r.Str("x"));
                    if (g == "Id") value = QString::number(r.Id("x").AsInt64());
                    if (g == "Vec") { const Vector3d v = r.Vec("x"); value = QStringLiteral("%1 %2 %3").arg(v.X()).arg(v.Y()).arg(v.Z()); }
                    if (g == "Uid") { const UniIdentity u = r.Uid("x"); value = Units(u.GetGuidAndDebugString()); }
                    if (g == "Array") value = QCborValue(r.Array("x")).toDiagnosticNotation();
                    if (g == "Map") value = QCborValue(r.Map("x")).toDiagnosticNotation();
                    if (g == "Value") value = r.Value("x").toDiagnosticNotation();
                    if (g == "Peek") value = r.Peek("x").toDiagnosticNotation();
                    if (g == "SubMap") {
                        // The sub-reader is asked for "a", so values that are not maps, and maps
                        // without that key, have to fail with the same state and reason on both
                        // sides.
                        model_detail::CborReader sub = r.SubMap("x", QStringLiteral("子"));
                        value = QStringLiteral("%1 %2 %3").arg(sub.Int("a")).arg(sub.Ok()).arg(sub.Error());
                    }
                    if (g == "Maps") {
                        for (model_detail::CborReader& item : r.Maps("x", QStringLiteral("项")))
                            value += QStringLiteral("[%1 %2 %3]").arg(item.IsMap()).arg(item.Int("a")).arg(item.Error());
                    }
                    // The value and the error are filled in by one call, so a percent sign
                    // followed by a digit inside the value is not taken for a place marker. Has,
                    // Ok and Error are read after the getter and show the state it left.
                    return QStringLiteral("has=%1 ok=%2 value=%3 error=%4")
                        .arg(r.Has("x")).arg(r.Ok()).arg(value, r.Error()).toStdString();
                };
                EXPECT_EQ(answer(bytes), answer(tree));
            }
        }
    }
    // Text that is not UTF-8 is refused, as decoding the map refuses it.
    const QByteArray badText = QByteArray("\xa1", 1) + Cbor(QStringLiteral("x")) + raw("62c328");
    // The text declares two bytes, c3 28. The first opens a two-byte sequence, but 28 is not a
    // continuation byte, so the text is malformed. The decoder is asked as well, to show that both
    // refuse it.
    model_detail::CborReader bytes(badText.constData(), badText.size(), QString());
    bytes.Str("x");
    EXPECT_FALSE(bytes.Ok());
    QCborParserError parseError;
    QCborValue::fromCbor(badText, &parseError);
    EXPECT_NE(parseError.error, QCborError::NoError);
}

// Texts read from the bytes answer as the decoder reads them, over generated UTF-8: well-formed
// and malformed, a byte-order mark at the start (which the decoder drops) or further in (which it
// keeps), whole or in chunks cut anywhere. Keys are looked up by their bytes in both, so a key
// with a byte-order mark is not the key without one.
TEST(CborReaderForms, TextsReadFromTheBytesAsTheDecoderReadsThem)
{
    // The seed is fixed and the generator's sequence is laid down by the C++ standard, so a
    // failing case comes back on the next run; the trace prints its bytes in hex.
    std::mt19937 random(20);
    int wellFormed = 0, malformed = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray utf8 = corvid::test::GeneratedUtf8(random, i % 13);
        QByteArray item = TextItem(utf8);
        if (i % 7 == 0) {
            // The cut counts bytes, not characters, and can fall inside a multi-byte sequence.
            // Each chunk is then malformed on its own even if the joined text is not, and the
            // decoder's verdict decides which answer is expected. An empty text skips the modulo,
            // which would divide by zero.
            const int cut = utf8.isEmpty() ? 0 : int(random() % quint32(utf8.size()));
            item = QByteArray("\x7f", 1) + TextItem(utf8.left(cut)) + TextItem(utf8.mid(cut)) + QByteArray("\xff", 1);
        }
        const QByteArray encoded = QByteArray("\xa2", 1) + Cbor(QStringLiteral("x")) + item + Cbor(QStringLiteral("n")) + Cbor(1);
        SCOPED_TRACE(encoded.toHex().toStdString());
        model_detail::CborReader bytes(encoded.constData(), encoded.size(), QStringLiteral("构件"));
        const std::wstring fromBytes = bytes.Str("x");
        QCborParserError error;
        const QCborValue decoded = QCborValue::fromCbor(encoded, &error);
        if (error.error != QCborError::NoError) {
            ++malformed;
            ASSERT_FALSE(bytes.Ok());
            // The byte reader has to give the decoder's own wording for invalid UTF-8, preceded by
            // the context it was made with.
            ASSERT_EQ(bytes.Error(), QStringLiteral("构件: ") + QCborError{QCborError::InvalidUtf8String}.toString());
            continue;
        }
        ++wellFormed;
        model_detail::CborReader tree(decoded.toMap(), QStringLiteral("构件"));
        ASSERT_EQ(Units(fromBytes), Units(tree.Str("x")));
        ASSERT_EQ(bytes.Error(), tree.Error());
    }
    // The two counts add up to 20000. Without these bounds, a generator that drifted towards one
    // kind would leave the other nearly untested while the test still passed.
    EXPECT_GT(wellFormed, 5000);
    EXPECT_GT(malformed, 5000);

    // The keys have the mark before the x, after it, twice before it, and alone. The last one
    // tells whether a key made of nothing but the mark is taken for the empty key.
    for (const char* key : {"\xef\xbb\xbfx", "x\xef\xbb\xbf", "\xef\xbb\xbf\xef\xbb\xbfx", "\xef\xbb\xbf"}) {
        SCOPED_TRACE(QByteArray(key).toHex().toStdString());
        const QByteArray encoded = QByteArray("\xa1", 1) + TextItem(key) + Cbor(5);
        const QCborMap decoded = QCborValue::fromCbor(encoded).toMap();
        model_detail::CborReader tree(decoded, QString());
        model_detail::CborReader bytes(encoded.constData(), encoded.size(), QString());
        EXPECT_EQ(bytes.Has("x"), tree.Has("x"));
        EXPECT_EQ(bytes.Has(""), tree.Has(""));
        // The default of -1 cannot be mistaken for the stored 5, so it shows that the key was not
        // found.
        EXPECT_EQ(bytes.IntOr("x", -1), tree.IntOr("x", -1));
    }
}

// A reader of bytes walks the map as its fields are asked for. Asked in the map's order, in
// another order, for fields that are not there, with the sub-map and its items read in place:
// every way answers as the decoded map does and finds where the map ends, with bytes after it
// left alone. Cut short anywhere, the map fails the reader instead of being read past its bytes.
TEST(CborReaderForms, ReadersOfBytesFindTheMapsEndHoweverItsFieldsAreAsked)
{
    const QCborMap identity{{QStringLiteral("guid"), QStringLiteral("6C1E2A01-5B7D-4E21-9A10-3F5211C00101")},
                            {QStringLiteral("name"), QStringLiteral("混凝土强度等级")}};
    const QCborMap parameter{{QStringLiteral("definition"), identity}, {QStringLiteral("storage"), 1},
                             {QStringLiteral("value"), 3}, {QStringLiteral("readOnly"), false}};
    QCborMap element;
    element.insert(QStringLiteral("id"), 7);
    element.insert(QStringLiteral("name"), QStringLiteral("柱"));
    // No script asks for this field, so the readers have to step over it. It holds a nested map
    // with a key of its own and 300 bytes of data, which must not be taken for fields of the
    // element.
    element.insert(QStringLiteral("later"), QCborArray{QCborMap{{QStringLiteral("x"), 1}}, QByteArray(300, 'z')});
    element.insert(QStringLiteral("location"), QCborArray{1.5, -2, 3});
    element.insert(QStringLiteral("category"), identity);
    element.insert(QStringLiteral("parameters"), QCborMap{{QStringLiteral("parameters"), QCborArray{parameter, parameter}},
                                                          {QStringLiteral("overrides"), QCborArray{}}});
    // Each script reads the element its own way and says what it found.
    using Script = std::function<QString(model_detail::CborReader&)>;
    // Reads the sub-map with one reader walking the same bytes in place: both lists are gone
    // through, and the sub-reader's error becomes part of the answer so that it is compared too.
    auto parameters = [](model_detail::CborReader& r) {
        QString found;
        model_detail::CborReader table = r.SubMap("parameters", QStringLiteral("参数表"));
        table.EachMap("parameters", QStringLiteral("参数"), [&](model_detail::CborReader& p) {
            found += QStringLiteral("[%1 %2 %3]").arg(Units(p.Uid("definition").GetGuidAndDebugString())).arg(p.Int("value")).arg(p.Bool("readOnly"));
            return p.Ok();
        });
        table.EachMap("overrides", QStringLiteral("覆盖"), [&](model_detail::CborReader&) { return true; });
        found += table.Error();
        // Gives the sub-reader back to the outer one, which can continue from where the sub-map
        // ended. The script that leaves the sub-map open omits this step and must still find the
        // end of the element.
        r.EndSubMap("parameters", table);
        return found;
    };
    const std::pair<const char*, Script> scripts[] = {
        {"in order", [&](model_detail::CborReader& r) {
             return QStringLiteral("%1 %2 %3 %4 ").arg(r.Int("id")).arg(Units(r.Str("name"))).arg(r.Vec("location").X())
                 .arg(Units(r.Uid("category").GetGuidAndDebugString())) + parameters(r);
         }},
        {"backwards", [&](model_detail::CborReader& r) {
             // The locals make sure that parameters, the last field of the map, is read first and
             // category next, so the fields read afterwards lie before the place the walk has
             // reached.
             const QString p = parameters(r);
             const QString c = Units(r.Uid("category").GetGuidAndDebugString());
             return QStringLiteral("%1 %2 %3 ").arg(r.Vec("location").Z()).arg(c).arg(Units(r.Str("name"))) + p
                 + QString::number(r.Int("id"));
         }},
        {"absent first", [&](model_detail::CborReader& r) {
             // Asking for a field that is not there takes the search through the entire map. The
             // fields asked for afterwards must still be found.
             return QStringLiteral("%1 %2 %3").arg(r.Has("nothing")).arg(r.IntOr("nothing", -4)).arg(r.Int("id")) + parameters(r);
         }},
        {"nothing asked", [](model_detail::CborReader&) { return QString(); }},
        {"sub-map left open", [](model_detail::CborReader& r) {
             model_detail::CborReader table = r.SubMap("parameters", QStringLiteral("参数表"));
             return QString::number(table.Has("overrides")) + Units(r.Str("name"));
         }},
    };
    const QByteArray definite = QCborValue(element).toCbor();
    // The same pairs in the same order, but opened with 0xbf and closed with a break, so the
    // reader cannot know the number of pairs in advance.
    QByteArray indefinite("\xbf", 1);
    for (auto it = element.constBegin(); it != element.constEnd(); ++it)
        indefinite += it.key().toCbor() + it.value().toCbor();
    indefinite += QByteArray("\xff", 1);
    for (const QByteArray& encoded : {definite, indefinite}) {
        // The bytes that follow begin with a break code and the head of an eight-byte integer.
        // They look like more CBOR, so a reader that goes one item too far would take them in and
        // report the wrong end.
        const QByteArray followed = encoded + QByteArray("\xff\x1b\x00garbage", 10);
        for (const auto& [name, script] : scripts) {
            SCOPED_TRACE(std::string(name) + (encoded == definite ? "" : ", unknown length"));
            model_detail::CborReader tree(element, QStringLiteral("构件"));
            model_detail::CborReader bytes(followed.constData(), followed.size(), QStringLiteral("构件"));
            const QString fromTree = script(tree);
            EXPECT_EQ(script(bytes).toStdString(), fromTree.toStdString());
            EXPECT_TRUE(bytes.Ok()) << bytes.Error().toStdString();
            // Finish gives the length of the map alone, without the ten bytes added behind it. It
            // must do so even for the script that asked for nothing.
            EXPECT_EQ(bytes.Finish(), encoded.size());
            // Cut short: each cut in a buffer of its own, so that a read past it is caught.
            for (int cut = 1; cut < encoded.size(); cut += 1 + cut / 64) {
                // The cuts go through each length up to 64 and then in growing steps, by two from
                // 64 and by three from 128, which keeps the number of runs low while still cutting
                // through all parts of the map.
                std::vector<char> part(encoded.constData(), encoded.constData() + cut);
                model_detail::CborReader shortened(part.data(), cut, QStringLiteral("构件"));
                script(shortened);
                // A result of 0 means that the end was not found. For scripts that did not reach
                // the cut themselves, this call is the one that has to discover it.
                ASSERT_EQ(shortened.Finish(), 0) << cut;
                ASSERT_FALSE(shortened.Ok()) << cut;
            }
        }
    }
}

// An element's shape is written straight from its nodes: the bytes must be those of the codec's
// map for it, for every kind of node and value.
TEST(ShapeWriting, ShapesAreWrittenAsTheCodecsMapEncodes)
{
    // Builds a mesh with the wanted precision. The coordinates step by 0.1, which binary numbers
    // cannot hold exactly, so float and double vertices differ in value as well as in width. Fewer
    // than three vertices give no triangles.
    auto mesh = [](bool doublePrecision, int vertices) {
        auto m = IGraphicsMesh::Create();
        std::vector<double> xyz;
        for (int i = 0; i < vertices * 3; ++i)
            xyz.push_back(i * 0.1 - 7);
        if (doublePrecision)
            m->SetVertices(xyz);
        else
            m->SetVertices(std::vector<float>(xyz.begin(), xyz.end()));
        std::vector<std::uint32_t> indices;
        for (int i = 0; i + 2 < vertices; ++i)
            indices.insert(indices.end(), {std::uint32_t(i), std::uint32_t(i + 1), std::uint32_t(i + 2)});
        m->SetTriangleIndices(indices);
        return m;
    };
    struct Row { const char* name; std::function<OwnerPtr<IGraphicsElementShape>()> make; };
    const Row rows[] = {
        {"bare shape without an element", [] { return IGraphicsElementShape::Create(ElementId::InvalidID); }},
        {"every kind of node", [&] {
             // The ids are chosen by the room they take in CBOR: 3 fits into the head byte, 400
             // needs two more bytes, 70000 four and 12345678901 eight.
             auto shape = IGraphicsElementShape::Create(ElementId(12345678901LL));
             shape->SetGraphicsStyleId(ElementId(3));
             shape->SetGraphicsMaterialId(ElementId(400));
             shape->SetBox(Box3d({-1.5, 0, 0.1}, {2, 3e10, 4}));
             auto floats = mesh(false, 8);
             floats->SetGraphicsStyleId(ElementId(70000));
             shape->AddChild(std::move(floats));
             auto group = IGraphicsNodeGroup::Create();
             group->SetGraphicsMaterialId(ElementId(5));
             auto doubles = mesh(true, 5);
             group->AddChild(std::move(doubles));
             // Data gives read-only access, so the sixteen numbers are copied before the change.
             // With 0.6 and 0.8 the squares add up to 1, which keeps the changed part a plain
             // rotation.
             Matrix4d turn = Matrix4d::MakeTranslate({0.1, -2, 1e-9});
             const double* v = turn.Data();
             double rotated[16];
             std::copy(v, v + 16, rotated);
             rotated[0] = rotated[5] = 0.6;
             rotated[1] = -0.8, rotated[4] = 0.8;
             group->AddChild(IGraphicsElementShapeReference::Create(ElementId(99), Matrix4d(rotated)));
             group->AddChild(IGraphicsNodeGroup::Create());
             shape->AddChild(std::move(group));
             return shape;
         }},
        {"stored empty box, empty mesh", [&] {
             auto shape = IGraphicsElementShape::Create(ElementId(0));
             // A box that was set but is empty is a different case from the first row, where no
             // box was set; both must be written as the codec does it.
             shape->SetBox(Box3d());
             shape->AddChild(IGraphicsMesh::Create());
             return shape;
         }},
        {"more children than a short head holds, large arrays", [&] {
             auto shape = IGraphicsElementShape::Create(ElementId(7));
             // Thirty children exceed the 23 that fit into an array's head byte. The first mesh
             // has 30000 double vertices, 720000 bytes of coordinates, and the others have between
             // 4 and 32 vertices, alternating in precision.
             for (int i = 0; i < 30; ++i)
                 shape->AddChild(mesh(i % 2 == 0, i == 0 ? 30000 : 3 + i));
             return shape;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const OwnerPtr<IGraphicsElementShape> shape = row.make();
        QByteArray written;
        model_detail::CborWriter out(written);
        // The result is the number of pairs written, 1 here and 0 for the null shape at the end,
        // so a caller can add it up for the head of the map around it.
        EXPECT_EQ(model_detail::WriteShape(out, "shape", shape.get()), 1);
        QCborMap map;
        model_detail::SaveShape(map, "shape", shape.get());
        QByteArray expected;
        // The map holds the value under its key, while WriteShape puts out key and value. The key
        // is therefore encoded first and the value's bytes are added behind it.
        model_detail::CborWriter(expected).Key("shape");
        expected += map.value(QLatin1String("shape")).toCbor();
        EXPECT_EQ(written.toHex().toStdString(), expected.toHex().toStdString());
    }
    QByteArray none;
    model_detail::CborWriter out(none);
    EXPECT_EQ(model_detail::WriteShape(out, "shape", nullptr), 0);
    EXPECT_TRUE(none.isEmpty());
}

// A shape read from its bytes is the shape the codec reads from the decoded map, and a shape in any
// other layout, or one the codec refuses, gets the codec's answer: the same shape or the same reason.
TEST(ShapeReading, ShapesReadFromTheirBytesAreTheCodecsShapes)
{
    auto mesh = [](std::vector<float> xyz, std::vector<std::uint32_t> indices) {
        auto m = IGraphicsMesh::Create();
        m->SetVertices(std::move(xyz));
        m->SetTriangleIndices(std::move(indices));
        return m;
    };
    auto shape = IGraphicsElementShape::Create(ElementId(41));
    shape->SetGraphicsStyleId(ElementId(3));
    shape->SetBox(Box3d({0, 0, 0}, {1, 1, 2}));
    auto group = IGraphicsNodeGroup::Create();
    group->SetGraphicsMaterialId(ElementId(6));
    group->AddChild(mesh({0, 0, 0, 1, 0, 0, 0, 1, 2}, {0, 1, 2}));
    auto doubles = IGraphicsMesh::Create();
    // 2e-300 is far below the range of a float and would become 0 there, so this mesh comes back
    // intact only if it is read in double precision.
    doubles->SetVertices(std::vector<double>{0.1, 0, 0, 1, 0.2, 0, 0, 1, 2e-300});
    doubles->SetTriangleIndices({2, 1, 0});
    group->AddChild(std::move(doubles));
    group->AddChild(IGraphicsElementShapeReference::Create(ElementId(-1), Matrix4d::MakeTranslate({1, 2, 3})));
    shape->AddChild(std::move(group));
    // The codec's map of a good shape is the base for the rows. The shape has a style, a box and
    // one group, and the group holds a float mesh, a double mesh and a reference, in that order.
    const QCborMap good = GraphicsCodec::ElementShapeToCbor(*shape).toMap();
    QByteArray written;
    model_detail::CborWriter writer(written);
    model_detail::WriteShape(writer, "shape", shape.get());

    auto child = [&](const QCborMap& m) { return m.value(QStringLiteral("children")).toArray().at(0).toMap(); };
    auto withChild = [&](QCborMap m, const QCborMap& c) {
        QCborArray children = m.value(QStringLiteral("children")).toArray();
        children[0] = c;
        m[QStringLiteral("children")] = children;
        return m;
    };
    // The index picks a child of the group: 0 is the float mesh, 1 the double mesh and 2 the
    // reference. The changed item is put back through the group into a copy of the good shape.
    auto withGrandchild = [&](int index, const QString& key, const QCborValue& value) {
        QCborMap g = child(good);
        QCborArray items = g.value(QStringLiteral("children")).toArray();
        QCborMap item = items.at(index).toMap();
        item[key] = value;
        items[index] = item;
        g[QStringLiteral("children")] = items;
        return withChild(good, g);
    };
    QCborMap reordered;
    // Walks the map from its end to its beginning. The end position holds no pair, so the step
    // back comes before the first read.
    for (auto it = good.constEnd(); it != good.constBegin();) {
        --it;
        reordered.insert(it.key(), it.value());
    }
    // Wraps the shape in more groups than the codec's depth limit allows and then hangs the result
    // into a good shape, so that the depth is the thing to be refused.
    QCborMap deep = good;
    for (int i = 0; i < GraphicsCodec::MaxDepth + 1; ++i)
        deep = QCborMap{{QStringLiteral("type"), qint64(GraphicsNodeType::Group)}, {QStringLiteral("children"), QCborArray{deep}}};
    deep = withChild(good, deep);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Nine floats make 36 bytes, and the fourth of them, the x of the second vertex, is not a
    // number. The length is right, so only a look at the values can refuse the mesh.
    const std::vector<float> nanVertices = {0, 0, 0, nan, 0, 0, 0, 1, 2};
    // The last field tells whether ReadShapeBytes takes the bytes on its own. False does not mean
    // that the shape is bad: integers in the box or an unknown key give null there, and LoadShape
    // must still answer as the codec does.
    struct Row { const char* name; QCborValue value; bool fast; };
    const Row rows[] = {
        {"as written", good, true},
        {"box of integers", [&] { QCborMap m = good; m[QStringLiteral("box")] = QCborArray{0, 0, 0, 1, 1, 2}; return m; }(), false},
        {"stored empty box", [&] { QCborMap m = good; m[QStringLiteral("box")] = QCborValue(nullptr); return m; }(), true},
        {"box corners the wrong way", [&] { QCborMap m = good; m[QStringLiteral("box")] = QCborArray{2.0, 0.0, 0.0, 1.0, 1.0, 2.0}; return m; }(), false},
        {"a key of a later writer", [&] { QCborMap m = good; m[QStringLiteral("later")] = 1; return m; }(), false},
        {"keys in another order", reordered, false},
        {"negative style", [&] { QCborMap m = good; m[QStringLiteral("style")] = -5; return m; }(), true},
        {"style as text", [&] { QCborMap m = good; m[QStringLiteral("style")] = QStringLiteral("3"); return m; }(), false},
        {"index naming no vertex", withGrandchild(0, QStringLiteral("indices"), QByteArray("\0\0\0\0\1\0\0\0\x09\0\0\0", 12)), false},
        {"vertex that is not a number", withGrandchild(0, QStringLiteral("vertices"), QByteArray(reinterpret_cast<const char*>(nanVertices.data()), 36)), false},
        {"vertex bytes not whole", withGrandchild(0, QStringLiteral("vertices"), QByteArray("\0\0\0\0\0", 5)), false},
        {"unknown precision", withGrandchild(0, QStringLiteral("precision"), 3), false},
        {"transform of fifteen numbers", withGrandchild(2, QStringLiteral("transform"), QCborArray{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}), false},
        {"unknown node type", withGrandchild(1, QStringLiteral("type"), 9), false},
        {"element shape as a child", withGrandchild(1, QStringLiteral("type"), qint64(GraphicsNodeType::ElementShape)), false},
        {"too deep", deep, false},
        {"mesh at the top", child(child(good)), false},
        {"not a map", QCborValue(7), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QCborMap element{{QStringLiteral("shape"), row.value}};
        const QByteArray encoded = QCborValue(element).toCbor();
        model_detail::CborReader tree(element, QStringLiteral("构件"));
        model_detail::CborReader bytes(encoded.constData(), encoded.size(), QStringLiteral("构件"));
        // The loaded shape is written out again and compared as hex together with the reader's
        // state. A refused shape is null, for which WriteShape writes nothing, so the error text
        // then carries the answer.
        auto answer = [](model_detail::CborReader& r) {
            OwnerPtr<IGraphicsElementShape> s = model_detail::LoadShape(r, "shape");
            QByteArray out;
            model_detail::CborWriter writer(out);
            model_detail::WriteShape(writer, "shape", s.get());
            return QStringLiteral("ok=%1 error=%2 shape=%3").arg(r.Ok()).arg(r.Error(), QString::fromLatin1(out.toHex())).toStdString();
        };
        EXPECT_EQ(answer(bytes), answer(tree));
        const QByteArray value = QCborValue(row.value).toCbor();
        EXPECT_EQ(model_detail::ReadShapeBytes(value.constData(), value.size()) != nullptr, row.fast);
    }
    // The writer's own bytes (after the key "shape") are read straight back.
    const QByteArray own = written.mid(6);
    // The six bytes left off are the key: one head byte and the five letters of "shape". What
    // remains is the bare value that ReadShapeBytes expects.
    OwnerPtr<IGraphicsElementShape> back = model_detail::ReadShapeBytes(own.constData(), own.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(GraphicsCodec::ElementShapeToCbor(*back).toCbor().toHex().toStdString(), good.toCborValue().toCbor().toHex().toStdString());
}

// Elements are written straight from their state; the bytes must be those of their state's map
// as Qt encodes it, for every kind and every kind of value, or files would change and hashes
// of the same document differ.
TEST_F(ModelFileTest, ElementsAreWrittenAsTheirStateMapEncodes)
{
    struct Value { ParameterStorageType type; std::function<void(IParameter&)> set; };
    const Value values[] = {
        {ParameterStorageType::Int, [](IParameter& p) { p.SetValueAsInt(-1234567890123); }},
        {ParameterStorageType::Double, [](IParameter& p) { p.SetValueAsDouble(0.1); }},
        {ParameterStorageType::String, [](IParameter& p) { p.SetValueAsString(L"C30混凝土"); }},
        {ParameterStorageType::String, [](IParameter& p) { p.SetValueAsString(std::wstring(40, L'x')); }},
        {ParameterStorageType::ElementId, [](IParameter& p) { p.SetValueAsElementId(ElementId(70000)); }},
    };
    // Each parameter gets a new GUID, so the five additions do not collide. The values cover the
    // four storage types, with a negative number beyond 32 bits and a text of 40 letters that is
    // too long for a one-byte head.
    for (const Value& v : values) {
        model_detail::ParameterImpl parameter(UniIdentity(GuidUtils::NewGuid(), L"参数"), v.type);
        v.set(parameter);
        ASSERT_TRUE(m_instance->GetElementParameters()->AddParameter(parameter, v.type == ParameterStorageType::Double));
    }
    m_instance->GetBasicInformation()->SetName(L"a name of more than twenty-three letters");
    std::set<int> kinds;
    // Goes through the elements of the document and encodes each twice, once directly and once
    // through its state map. The kinds met are collected, since the comparison says nothing about
    // a kind the project does not contain.
    model_detail::Impl(m_doc)->ForEachCore([&](model_detail::ElementCore* core) {
        SCOPED_TRACE("element " + std::to_string(core->Id().AsInt64()));
        kinds.insert(int(core->Kind()));
        QByteArray written;
        model_detail::CborWriter out(written);
        core->Write(out);
        EXPECT_EQ(written.toHex().toStdString(), core->Save().toCborValue().toCbor().toHex().toStdString());
    });
    // If SetUp stopped creating one of the kinds, or a new kind joined the project, this count
    // would fail and point to the gap in what is compared.
    EXPECT_EQ(kinds.size(), 8u) << "every kind a project holds";

    // A map of more pairs than its head holds gets the longer head.
    QCborMap many;
    QByteArray written;
    model_detail::CborWriter out(written);
    // The number of pairs is given at the end, so the head can only be settled in EndMap. Up to 23
    // pairs fit into one head byte; 30 need a second one, b8 1e, which has to go in front of pairs
    // that are already written.
    const int start = out.BeginMap();
    for (int i = 0; i < 30; ++i) {
        const std::string key = "k" + std::to_string(i);
        many.insert(QString::fromStdString(key), i * 1000);
        out.Key(key.c_str());
        // The values run from 0 to 29000, so their encodings take one byte for the 0 and three
        // bytes for the others.
        out.Int(i * 1000);
    }
    out.EndMap(start, 30);
    EXPECT_EQ(written, many.toCborValue().toCbor());

    // Texts are Qt's UTF-8 of the same string: every length of encoding, its bounds, texts
    // longer than fit in one go, and what is not a scalar value (a lone surrogate, beyond U+10FFFF).
    const std::wstring texts[] = {
        L"", L"x", L"族0", std::wstring(1, wchar_t(0x7f)) + wchar_t(0x80) + wchar_t(0x7ff) + wchar_t(0x800),
        std::wstring(1, wchar_t(0xd7ff)) + wchar_t(0xe000) + wchar_t(0xffff) + wchar_t(0x10000) + wchar_t(0x10ffff),
        std::wstring(127, L'柱'), std::wstring(128, L'柱'), std::wstring(600, L'a'),
        L"a" + std::wstring(1, wchar_t(0xd800)) + L"b", L"a" + std::wstring(1, wchar_t(0x110000)),
    };
    for (const std::wstring& text : texts) {
        // The trace shows the number of wide characters, not bytes: 柱 takes three bytes in UTF-8,
        // so the texts of 127 and 128 characters are 381 and 384 bytes long.
        SCOPED_TRACE(text.size());
        QByteArray bytes;
        model_detail::CborWriter textOut(bytes);
        textOut.Text(text);
        // Qt's own conversion decides what becomes of a lone surrogate or a value beyond the
        // Unicode range. The writer has to give the same replacement, because texts that pass
        // through Qt elsewhere would otherwise be encoded differently.
        EXPECT_EQ(bytes.toHex().toStdString(), QCborValue(QString::fromStdWString(text)).toCbor().toHex().toStdString());
    }
}
