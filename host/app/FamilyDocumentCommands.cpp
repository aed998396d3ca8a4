// corvid's commands that open a new line-type family document with a customised profile.
#include "FamilyDocumentCommands.h"

#include "graphics/BoxMesh.h"
#include "model/DrivenDimensions.h"

#include "cv/CmdStatusUtils.h"
#include "cv/StructureFamilyUtils.h"
#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/DebugMessageMgr.h"
#include "qolt/FamilyFileData.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/RuntimeFolder.h"
#include "qolt/UiCommonDialog.h"
#include "qolt/UiDocumentViewUtils.h"
#include "ui/UiText.h"

#include <QDir>

namespace corvid {

namespace {

// The profile's parameters; values in millimetres.
const qolt::UniIdentity kProfileWidth(qolt::Guid{0x4C7A01B2, 0x3E55, 0x4F0D, {0x8A, 0x61, 0x5D, 0x20, 0x7B, 0x13, 0x00, 0x01}},
                                      L"截面宽度");
const qolt::UniIdentity kProfileHeight(qolt::Guid{0x4C7A01B2, 0x3E55, 0x4F0D, {0x8A, 0x61, 0x5D, 0x20, 0x7B, 0x13, 0x00, 0x02}},
                                       L"截面高度");
const qolt::UniIdentity kLength(qolt::Guid{0x4C7A01B2, 0x3E55, 0x4F0D, {0x8A, 0x61, 0x5D, 0x20, 0x7B, 0x13, 0x00, 0x03}},
                                L"长度");

// What a new family of each category starts with: a rectangular profile swept along +X.
struct LineFamilyKind {
    // Kept as a bare pointer and copied with the struct, so it must point to text that outlives
    // the command; the table in RegisterFamilyDocumentCommands uses string literals.
    const wchar_t* commandId;
    qolt::UniIdentity category;
    double width;  // mm, across the line (Y)
    double height; // mm (Z)
    double length; // mm, along the line (X)
};

// The swept profile as a closed box (12 outward triangles), in metres: from the origin along +X,
// centred across the line, standing on Z = 0.
qolt::OwnerPtr<qolt::IGraphicsElementShape> SweptProfile(double length, double width, double height)
{
    auto group = qolt::IGraphicsNodeGroup::Create();
    group->AddChild(qolt::CreateBoxMesh(qolt::Vector3d(0.0, -width / 2, 0.0), qolt::Vector3d(length, width / 2, height)));
    auto shape = qolt::IGraphicsElementShape::Create(qolt::ElementId::InvalidID);
    shape->AddChild(std::move(group));
    return shape;
}

qolt::FamilyFileData NewLineFamily(const LineFamilyKind& kind)
{
    qolt::FamilyFileData data;
    data.category = kind.category;
    data.fromPointFamilyTemplate = false;
    data.isInplace = false;
    data.visibleForEdit = true;
    // The mesh takes metres while the parameters below keep millimetres, so a length of 3000 gives
    // a box 3 m long and a parameter value of 3000.
    data.shape = SweptProfile(kind.length / 1000, kind.width / 1000, kind.height / 1000);
    qolt::FamilyInstanceTypeData type;
    type.name = L"类型1";
    using qolt::DrivenDimensions::Parameter;
    type.parameters = {Parameter(kProfileWidth, kind.width), Parameter(kProfileHeight, kind.height),
                       Parameter(kLength, kind.length)};
    data.instanceTypes.push_back(std::move(type));
    return data;
}

// Every outcome told here is a failure: the error box, in the interface language only.
void Tell(const QString& text)
{
    qolt::UiCommonDialog::ShowErrorBox(qolt::UiText("新建族文档").toStdWString(), text.toStdWString());
}

// Why the family editor's folder for new families cannot be used, for a person; the system's
// own words go to the debug log.
QString FolderProblemText(qolt::RuntimeFolder::Problem problem, const QString& folder)
{
    using Problem = qolt::RuntimeFolder::Problem;
    const QString shown = QDir::toNativeSeparators(folder);
    switch (problem) {
    case Problem::OpenToOthers:
        return qolt::UiText("无法创建族文档：族文件夹“%1”可被其他用户访问，为安全起见未使用。请把它的权限改为仅本人可访问后重试。").arg(shown);
    case Problem::OtherOwner:
        return qolt::UiText("无法创建族文档：族文件夹“%1”属于其他用户，未使用。").arg(shown);
    case Problem::SymbolicLink:
        return qolt::UiText("无法创建族文档：族文件夹“%1”是符号链接，为安全起见未使用。").arg(shown);
    case Problem::NotAFolder:
        return qolt::UiText("无法创建族文档：“%1”不是文件夹。").arg(shown);
    case Problem::CannotCreate:
    case Problem::None:
        break;
    }
    return qolt::UiText("无法创建族文档：无法创建族文件夹“%1”。").arg(shown);
}

class CreateLineFamilyDocumentCommand final : public qolt::CommandBase {
public:
    explicit CreateLineFamilyDocumentCommand(const LineFamilyKind& kind) : CommandBase(kind.commandId), m_kind(kind) {}

    bool IsEnabled() const override { return cv::CmdStatusUtils::IsInProjectEnvironment(); }
    bool IsVisible() const override { return cv::CmdStatusUtils::IsInProjectEnvironment(); }

    qolt::OwnerPtr<qolt::IAction> ExecuteCommand(const qolt::CommandParameters& parameters) override
    {
        const auto found = parameters.find(L"FamilyName");
        const std::wstring familyName = found == parameters.end() ? std::wstring() : found->second.AsWString();
        if (familyName.empty()) {
            QOLT_DEBUG_WARN(L"所需参数FamilyName不存在");
            return nullptr;
        }
        const qolt::IDocument* document = qolt::UiDocumentViewUtils::GetCurrentDocument();
        if (!document || document->IsFamilyDocument()) {
            QOLT_DEBUG_WARN(L"当前没有项目文档");
            return nullptr;
        }
        // The name becomes a file name: the check refuses separators, "." and "..", control
        // characters and names the project already gives a family.
        std::wstring reason;
        if (!cv::StructureFamilyUtils::IsFamilyNameValid(document, familyName, reason)) {
            Tell(QString::fromStdWString(reason));
            return nullptr;
        }

        // The same folder, made and checked the same way, as the family editor's for new families.
        const QString name = QStringLiteral("editor-families");
        QString error;
        qolt::RuntimeFolder::Problem problem = qolt::RuntimeFolder::Problem::None;
        QString refused;
        const QString folder = qolt::RuntimeFolder::PrivateSubfolder(name, &error, &problem, &refused);
        if (folder.isEmpty()) {
            QOLT_DEBUG_WARN(error.toStdWString());
            Tell(FolderProblemText(problem, refused));
            return nullptr;
        }
        const QString path = folder + QLatin1Char('/') + QString::fromStdWString(familyName) + QStringLiteral(".cvfam");
        // A family file of that name may belong to another project's family: never over it.
        // Written only as a new file: one of that name (another editor's, made even while this
        // one is written) is never replaced.
        std::wstring writeError;
        bool exists = false;
        if (!qolt::FamilyFile::WriteNew(path.toStdWString(), NewLineFamily(m_kind), &writeError, &exists)) {
            if (exists) {
                Tell(qolt::UiText("族文件“%1”已存在，请换一个名称。").arg(path));
                return nullptr;
            }
            QOLT_DEBUG_WARN(writeError);
            Tell(qolt::UiText("无法创建族文档：无法写入“%1”。").arg(QDir::toNativeSeparators(path)));
            return nullptr;
        }

        qolt::CommandParameters open;
        open[L"FamilyPath"] = qolt::CommandParameterValue(path.toStdWString());
        if (!qolt::ICommandManager::Get()->ExecuteCommand(L"cvOpenFamilyProcess", open))
            Tell(qolt::UiText("无法在构件编辑器中打开族文档，它已保存在%1。").arg(path));
        return nullptr;
    }

private:
    LineFamilyKind m_kind;
};

} // namespace

void RegisterFamilyDocumentCommands()
{
    const LineFamilyKind kinds[] = {
        {L"cvCreateCustomizedProfileLineFamilyDocumentCmd", qolt::BuiltInCategoryUniIdentities::BICU_LINE_FAMILY, 300,
         500, 3000},
        {L"CmdCreateStructureCustomizedProfilePressureTopFamilyDocument",
         qolt::BuiltInCategoryUniIdentities::BICU_PRESSURE_TOP, 300, 100, 3000},
        {L"cvCmdCreateStructureCustomizedProfileAprollFamilyDocument", qolt::BuiltInCategoryUniIdentities::BICU_APROLL,
         800, 100, 3000},
    };
    // The array is local, yet the commands may outlive it because each one copies its kind.
    for (const LineFamilyKind& kind : kinds)
        qolt::ICommandManager::Get()->AddCommand(
            L"corvid", qolt::OwnerPtr<qolt::ICommand>(new CreateLineFamilyDocumentCommand(kind)));
}

} // namespace corvid
