#include "MessageSamples.h"

#include "qolt/DataStreamUtils.h"
#include "qolt/Guid.h"
#include "qolt/InplaceEditSharedCameraInfo.h"
#include "qolt/InplaceEditSharedContent.h"
#include "qolt/InplaceEditSharedJournalContent.h"
#include "qolt/InplaceEditSharedModelViewInfo.h"
#include "qolt/InplaceEditSharedViewContent.h"
#include "qolt/LoadFamilyToProjectSharedContent.h"
#include "qolt/EditFamilySharedContent.h"
#include "qolt/UserDataSharedContent.h"

#include <QDataStream>
#include <functional>
#include <gtest/gtest.h>
#include <random>

using namespace qolt;
using corvid::test::MessageSample;
using corvid::test::MessageSamples;

namespace {

QByteArray Serialize(const NdbObject& object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    object.Serialize(out);
    return bytes;
}

// The result is the object's own verdict. Bytes left over after decoding do not make it false, so
// a test that cares about them needs its own stream and atEnd(), as the round trip has.
bool Deserialize(NdbObject& object, const QByteArray& bytes)
{
    QDataStream in(bytes);
    return object.Deserialize(in);
}

// Numbers written with a plain << take QDataStream's default big-endian order: quint32(2) becomes
// 00 00 00 02.
QByteArray Bytes(const std::function<void(QDataStream&)>& write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}

// Test messages take narrow strings, so the wide class name is turned into UTF-8.
std::string Name(const MessageSample& s)
{
    return QString::fromStdWString(s.className).toStdString();
}

} // namespace

TEST(Contents, EveryClassRoundTripsWithEveryField)
{
    for (const MessageSample& sample : MessageSamples()) {
        SCOPED_TRACE(Name(sample));
        const QByteArray bytes = Serialize(*sample.make());
        OwnerPtr<NdbObject> decoded = NdbClassRegistry::Instance().Create(sample.className);
        ASSERT_TRUE(decoded);
        // The stream is kept here instead of inside Deserialize because its position is needed
        // afterwards: a decoder that stops early can still return true.
        QDataStream in(bytes);
        ASSERT_TRUE(decoded->Deserialize(in));
        EXPECT_TRUE(in.atEnd()) << "bytes left after decoding";
        sample.check(*decoded);
        // Comparing the second encoding byte for byte also catches a field that is lost in
        // decoding but that the sample's check does not look at. It requires contents to be
        // written in a repeatable order.
        EXPECT_EQ(Serialize(*decoded), bytes);
    }
}

TEST(Contents, RegistryCreatesEachClassAndQueryObjectAnswersOnlyItsOwn)
{
    const auto& samples = MessageSamples();
    for (const MessageSample& sample : samples) {
        SCOPED_TRACE(Name(sample));
        EXPECT_TRUE(NdbClassRegistry::Instance().IsKnown(sample.className));
        OwnerPtr<NdbObject> created = NdbClassRegistry::Instance().Create(sample.className);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->GetClassType().GetName(), sample.className);
        for (const MessageSample& other : samples) {
            // Samples are told apart by address, so both loops must run over the same container. A
            // query for the object's own class has to return the object itself, and a query for
            // another class null.
            if (&other == &sample)
                EXPECT_EQ(other.query(*created), created.get());
            else
                EXPECT_EQ(other.query(*created), nullptr) << "queried as " << Name(other);
        }
    }
    // An unregistered name gives an empty pointer, which is how a caller learns that it cannot
    // decode a message.
    EXPECT_FALSE(NdbClassRegistry::Instance().Create(L"qolt::NoSuchContent"));
    // The family editor's project request is also recognised by a run-time cast.
    OwnerPtr<NdbObject> request = NdbClassRegistry::Instance().Create(LoadFamilyToProjectSharedContent::ClassType().GetName());
    EXPECT_TRUE(dynamic_cast<LoadFamilyToProjectSharedContent*>(request.get()));
    // The literal pins the registered name. The lookup above asks the class for its name and would
    // still succeed after a rename.
    EXPECT_EQ(LoadFamilyToProjectSharedContent::ClassType().GetName(), L"qolt::LoadFamilyToProjectSharedContent");
}

TEST(Contents, EveryTruncationIsRefused)
{
    for (const MessageSample& sample : MessageSamples()) {
        const QByteArray bytes = Serialize(*sample.make());
        // The lengths run from 0 to one byte short of the whole, so the empty payload must be
        // refused too. Each prefix gets a new object, which keeps values from an earlier attempt
        // out of the result.
        for (int n = 0; n < bytes.size(); ++n) {
            OwnerPtr<NdbObject> decoded = NdbClassRegistry::Instance().Create(sample.className);
            EXPECT_FALSE(Deserialize(*decoded, bytes.left(n))) << Name(sample) << " prefix " << n;
        }
    }
}

TEST(Contents, GarbledPayloadsDecodeOrFailCleanly)
{
    // Deterministic mutations: a decode may succeed or fail, but must not crash, hang or
    // allocate for a lying count (the sanitizer build of the fuzz target checks the same).
    std::mt19937 random(20240611);
    // The generator is shared by all samples and starts from a fixed seed, so a failing round
    // comes back on the next run. Adding or reordering samples changes the mutations that the
    // later ones receive.
    for (const MessageSample& sample : MessageSamples()) {
        const QByteArray bytes = Serialize(*sample.make());
        for (int round = 0; round < 400; ++round) {
            QByteArray garbled = bytes;
            // One to four bytes are overwritten. Two hits may fall on the same position, or a byte
            // may get its old value, so a round can leave the payload intact; that is fine, since
            // success is accepted as well. The position is taken modulo the size, which needs an
            // encoding of at least one byte.
            const int flips = 1 + int(random() % 4);
            for (int f = 0; f < flips; ++f)
                garbled[int(random() % garbled.size())] = char(random());
            OwnerPtr<NdbObject> decoded = NdbClassRegistry::Instance().Create(sample.className);
            const bool ok = Deserialize(*decoded, garbled);
            if (ok) // whatever was accepted can be written again
                Serialize(*decoded);
        }
    }
}

TEST(Contents, LyingAndInconsistentPayloadsAreRefused)
{
    // One bad payload: the class that has to refuse it and the writes that produce it. The name
    // appears in the failure message.
    struct Row {
        const char* name;
        std::function<OwnerPtr<NdbObject>()> make;
        std::function<void(QDataStream&)> write;
    };
    // The makers return the base pointer type so that objects of different classes fit the one
    // function type in Row.
    auto edit = [] { return OwnerPtr<NdbObject>(NewOwner<EditFamilySharedContent>()); };
    auto inplace = [] { return OwnerPtr<NdbObject>(NewOwner<InplaceEditSharedContent>()); };
    auto view = [] { return OwnerPtr<NdbObject>(NewOwner<InplaceEditSharedModelViewInfo>()); };
    auto viewContent = [] { return OwnerPtr<NdbObject>(NewOwner<InplaceEditSharedViewContent>()); };
    auto journal = [] { return OwnerPtr<NdbObject>(NewOwner<InplaceEditSharedJournalContent>()); };
    // Writes the fields that come before the view count. They must stay in step with the order
    // InplaceEditSharedContent reads: if they drift apart, decoding fails earlier and the rows
    // still pass, without ever reaching the count they are about.
    auto inplaceHead = [](QDataStream& out) {
        DataStreamUtils::WriteUniIdentity(out, UniIdentity());
        for (int i = 0; i < 2; ++i)
            DataStreamUtils::WriteString(out, L"x");
        DataStreamUtils::WriteElementId(out, ElementId(1));
        DataStreamUtils::WriteString(out, L"x");
        DataStreamUtils::WriteVector3d(out, Vector3d());
        DataStreamUtils::WriteUInt16(out, 1);
    };
    // Writes a view up to its work plane flag. The type is a parameter so that one row can make it
    // the error and another can get past it; the same need to follow the decoder's field order
    // applies.
    auto viewHead = [](QDataStream& out, std::int32_t type) {
        DataStreamUtils::WriteString(out, L"PlanViewType");
        DataStreamUtils::WriteString(out, L"v");
        DataStreamUtils::WriteInt32(out, type);
        for (int i = 0; i < 4; ++i)
            DataStreamUtils::WriteVector3d(out, Vector3d());
    };
    // The false counts are far larger than what follows them: the first row claims a length of
    // 0x7FFFFFF0, about two billion, with four bytes behind it. A decoder has to compare a count
    // with the remaining data before it reserves memory. The flag row announces one view and then
    // gives 7 where 0 or 1 belongs.
    const Row rows[] = {
        {"string longer than the payload", edit, [](QDataStream& out) { out << quint32(0x7FFFFFF0) << quint32(0); }},
        {"view count beyond the payload", inplace,
         [&](QDataStream& out) { inplaceHead(out); out << quint32(0xFFFFFFFF); }},
        {"view presence flag not a bool", inplace,
         [&](QDataStream& out) { inplaceHead(out); out << quint32(1) << quint8(7); }},
        {"unknown built-in view type", view,
         [&](QDataStream& out) { viewHead(out, 99); DataStreamUtils::WriteBool(out, false); }},
        {"work plane without a normal", view,
         [&](QDataStream& out) {
             // Type 1 instead of 99 leaves the work plane as the thing to refuse. The flag
             // announces a plane, and both of its vectors are default ones.
             viewHead(out, 1);
             DataStreamUtils::WriteBool(out, true);
             DataStreamUtils::WriteVector3d(out, Vector3d());
             DataStreamUtils::WriteVector3d(out, Vector3d());
         }},
        {"journal entry count beyond the payload", journal, [](QDataStream& out) { out << quint32(1000000); }},
        {"journal key repeated", journal,
         [](QDataStream& out) {
             // The count is honest and both entries are complete, so the repeated key is the
             // error. Simply inserting into a map would silently leave one entry where two were
             // announced.
             out << quint32(2);
             for (int i = 0; i < 2; ++i) {
                 DataStreamUtils::WriteString(out, L"k");
                 DataStreamUtils::WriteString(out, L"v");
             }
         }},
        {"style ids out of order", viewContent,
         [](QDataStream& out) {
             DataStreamUtils::WriteString(out, L"v");
             DataStreamUtils::WriteBool(out, false);
             out << quint32(2);
             // Ids 5 and 4 are distinct but descending, which separates this case from a repeated
             // id.
             for (std::int64_t id : {5, 4}) {
                 DataStreamUtils::WriteElementId(out, ElementId(id));
                 out << quint32(0) << quint32(0);
                 DataStreamUtils::WriteDouble(out, 1);
                 DataStreamUtils::WriteDouble(out, 0);
             }
             // Two empty lists complete the payload. Without them decoding would run out of bytes
             // and be refused for that instead of the order.
             out << quint32(0) << quint32(0);
         }},
        {"element count beyond the payload", viewContent,
         [](QDataStream& out) {
             DataStreamUtils::WriteString(out, L"v");
             DataStreamUtils::WriteBool(out, false);
             // The first two lists are empty, so the third count, 0x10000000, is reached with
             // nothing behind it.
             out << quint32(0) << quint32(0) << quint32(0x10000000);
         }},
    };
    for (const Row& row : rows) {
        OwnerPtr<NdbObject> decoded = row.make();
        EXPECT_FALSE(Deserialize(*decoded, Bytes(row.write))) << row.name;
    }
}

// Each content goes on the wire in the documented order of its fields (docs/wire-contents.md):
// a peer built elsewhere reads them by position. Every field has a value of its own, so that two
// fields changing places changes the bytes.
TEST(Contents, FieldsGoOnTheWireInTheDocumentedOrder)
{
    struct Row {
        const char* name;
        std::function<OwnerPtr<NdbObject>()> make;
        std::function<void(QDataStream&)> documented;
    };
    const UniIdentity category(Guid{0x11223344, 0x5566, 0x7788, {1, 2, 3, 4, 5, 6, 7, 8}}, L"柱帽");
    const Row rows[] = {
        {"start content",
         [&] {
             auto c = NewOwner<InplaceEditSharedContent>();
             c->SetCategoryId(category);
             c->SetCurrentViewName(L"当前视图");
             c->SetEditFamilyFilePath(L"/p/族.cvfam");
             c->SetEditingElementId(ElementId(77));
             c->SetFamilyName(L"族名");
             c->SetInsertionPoint({1, 2, 3});
             c->SetProjectAppPort(4321);
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [&](QDataStream& out) {
             DataStreamUtils::WriteUniIdentity(out, category);
             DataStreamUtils::WriteString(out, L"当前视图");
             DataStreamUtils::WriteString(out, L"/p/族.cvfam");
             DataStreamUtils::WriteElementId(out, ElementId(77));
             DataStreamUtils::WriteString(out, L"族名");
             DataStreamUtils::WriteVector3d(out, {1, 2, 3});
             DataStreamUtils::WriteUInt16(out, 4321);
             DataStreamUtils::WriteUInt32(out, 0);
         }},
        {"camera",
         [] {
             auto c = NewOwner<InplaceEditSharedCameraInfo>();
             c->SetType(2);
             c->SetPosition({1, 2, 3});
             c->SetDirection({4, 5, 6});
             c->SetUpDirection({7, 8, 9});
             c->SetNearDist(10);
             c->SetFarDist(11);
             c->SetFieldOfView(12);
             c->SetAspectRatio(13);
             c->SetOrthoWindowHeight(14);
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](QDataStream& out) {
             DataStreamUtils::WriteInt32(out, 2);
             for (const Vector3d& v : {Vector3d(1, 2, 3), Vector3d(4, 5, 6), Vector3d(7, 8, 9)})
                 DataStreamUtils::WriteVector3d(out, v);
             for (double d : {10.0, 11.0, 12.0, 13.0, 14.0})
                 DataStreamUtils::WriteDouble(out, d);
         }},
        {"user data",
         [] {
             auto c = NewOwner<UserDataSharedContent>();
             c->SetGlobalId(L"g");
             c->SetUserId(L"u");
             c->SetDeviceId(L"d");
             c->SetCloudTextureLibToken(L"t");
             c->SetCloudTextureLibId(L"l");
             c->SetCloudTextureLibProductCode(L"p");
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](QDataStream& out) {
             for (const wchar_t* s : {L"g", L"u", L"d", L"t", L"l", L"p"})
                 DataStreamUtils::WriteString(out, s);
         }},
        {"edit family content",
         [] {
             auto c = NewOwner<EditFamilySharedContent>();
             c->SetMainServiceGuid(L"{guid}");
             c->SetMainDocumentPath(L"/tmp/项目/");
             c->SetEditFamilyFilePath(L"/f/柱帽1.cvfam");
             c->SetFamilyName(L"柱帽1");
             return OwnerPtr<NdbObject>(std::move(c));
         },
         [](QDataStream& out) {
             for (const wchar_t* s : {L"{guid}", L"/tmp/项目/", L"/f/柱帽1.cvfam", L"柱帽1"})
                 DataStreamUtils::WriteString(out, s);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QByteArray documented = Bytes(row.documented);
        EXPECT_EQ(Serialize(*row.make()).toHex().toStdString(), documented.toHex().toStdString());
        OwnerPtr<NdbObject> decoded = row.make();
        ASSERT_TRUE(Deserialize(*decoded, documented));
        EXPECT_EQ(Serialize(*decoded), documented);
    }
}

TEST(Contents, FailedDecodeKeepsThePreviousValue)
{
    EditFamilySharedContent content;
    content.SetFamilyName(L"柱帽");
    content.SetMainDocumentPath(L"/a");
    const QByteArray bytes = Serialize(content);
    EditFamilySharedContent target;
    ASSERT_TRUE(Deserialize(target, bytes));
    // One byte is missing at the end, so the failure comes late in decoding. The values from the
    // first decode must survive it and not be cleared.
    EXPECT_FALSE(Deserialize(target, bytes.left(bytes.size() - 1)));
    EXPECT_EQ(target.GetFamilyName(), L"柱帽");
    EXPECT_EQ(target.GetMainDocumentPath(), L"/a");
}

TEST(Contents, ViewContentKeepsItsOwnCopiesOfStylesAndMaterials)
{
    InplaceEditSharedViewContent content;
    auto style = IGraphicsStyleData::Create();
    style->SetLineWidth(2);
    EXPECT_TRUE(content.AddStyleInfo(ElementId(8), style.get()));
    // Changing the caller's style after adding it must not reach the stored one, which still has
    // width 2.
    style->SetLineWidth(9);
    EXPECT_EQ(content.GetStyleInfos().at(ElementId(8))->GetLineWidth(), 2);
    // The same id again replaces the entry; it is listed once.
    EXPECT_TRUE(content.AddStyleInfo(ElementId(8), style.get()));
    EXPECT_EQ(content.GetStyleInfos().size(), 1u);
    EXPECT_EQ(content.GetStyleInfos().at(ElementId(8))->GetLineWidth(), 9);
    // A null pointer is refused with false, and for materials the list is checked to have gained
    // no entry.
    EXPECT_FALSE(content.AddStyleInfo(ElementId(9), nullptr));
    EXPECT_FALSE(content.AddMaterialInfo(ElementId(9), nullptr));
    EXPECT_TRUE(content.GetMaterialInfos().empty());
}
