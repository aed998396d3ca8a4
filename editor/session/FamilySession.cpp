// The family being edited: its file, types, parameters and shape, without widgets.
#include "FamilySession.h"

#include "EditorText.h"
#include "FamilySessionSupport.h"

#include "graphics/BoxMesh.h"
#include "model/DrivenDimensions.h"

#include "qolt/BuiltInCategoryUniIdentities.h"
#include "qolt/Guid.h"
#include "qolt/IGraphicsElementShape.h"
#include "qolt/IGraphicsMesh.h"
#include "qolt/IGraphicsNodeGroup.h"
#include "qolt/IParameter.h"
#include "qolt/Matrix4d.h"
#include "qolt/Vector3d.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace cv {

using namespace session_detail;

namespace {

// A closed box (12 outward triangles, in metres) between two corners (lo below hi on every
// axis), its sides along the axes.
qolt::OwnerPtr<qolt::IGraphicsNode> BoxBetween(const qolt::Vector3d& lo, const qolt::Vector3d& hi)
{
    // Wrapped in a group so that a box is one child of the family's shape, the unit that MoveNode
    // and DeleteNode address by index.
    auto group = qolt::IGraphicsNodeGroup::Create();
    group->AddChild(qolt::CreateBoxMesh(lo, hi));
    return group;
}

// The same standing on its base: the base's middle at `base`.
qolt::OwnerPtr<qolt::IGraphicsNode> BoxGroup(const qolt::Vector3d& base, double width, double depth, double height)
{
    return BoxBetween(qolt::Vector3d(base.X() - width / 2, base.Y() - depth / 2, base.Z()),
                      qolt::Vector3d(base.X() + width / 2, base.Y() + depth / 2, base.Z() + height));
}

// Seventeen significant digits bring a double back exactly when the text is read again, at the
// price of 0.1 being written as 0.10000000000000001.
QString Coordinates(const qolt::Vector3d& v)
{
    return QStringLiteral("%1,%2,%3").arg(v.X(), 0, 'g', 17).arg(v.Y(), 0, 'g', 17).arg(v.Z(), 0, 'g', 17);
}

qolt::OwnerPtr<qolt::IGraphicsElementShape> BoxShape(double width, double depth, double height)
{
    auto shape = qolt::IGraphicsElementShape::Create(qolt::ElementId::InvalidID);
    shape->AddChild(BoxGroup(qolt::Vector3d::Zero(), width, depth, height));
    return shape;
}

} // namespace

// Falls back to the GUID when the definition has no name. SetParameter compares against this same
// text, so such a parameter can still be reached.
QString ParameterName(const qolt::FamilyParameterData& parameter)
{
    if (!parameter.definition.GetName().empty())
        return Q(parameter.definition.GetName());
    return Q(qolt::GuidUtils::ToString(parameter.definition.GetGuid(), false, true));
}

QString ParameterValueText(const qolt::FamilyParameterData& parameter)
{
    switch (parameter.storageType) {
    case qolt::ParameterStorageType::Int:
        return QString::number(parameter.intValue);
    case qolt::ParameterStorageType::Double:
        // Fifteen digits rather than seventeen, so that 0.1 reads as 0.1 to a person.
        return QString::number(parameter.doubleValue, 'g', 15);
    case qolt::ParameterStorageType::String:
        return Q(parameter.stringValue);
    case qolt::ParameterStorageType::ElementId:
        return parameter.elementIdValue.IsValid() ? QString::number(parameter.elementIdValue.AsInt64()) : QString();
    case qolt::ParameterStorageType::None:
        break;
    }
    return QString();
}

// Writes to the parameter only when the text fits its storage type; on failure it is unchanged and
// errorText says why.
bool SetParameterValueFromText(qolt::FamilyParameterData& parameter, const QString& text, QString* errorText)
{
    const QString name = ParameterName(parameter);
    if (parameter.readOnly)
        return Fail(errorText, EditorText("参数“%1”为只读").arg(name));
    const QString t = text.trimmed();
    bool ok = false;
    switch (parameter.storageType) {
    case qolt::ParameterStorageType::Int: {
        // A fraction is refused, not rounded: "1.5" fails, " 15 " passes because the text was
        // trimmed.
        const qlonglong v = t.toLongLong(&ok);
        if (!ok)
            return Fail(errorText, EditorText("参数“%1”需要整数：%2").arg(name, text));
        parameter.intValue = v;
        return true;
    }
    case qolt::ParameterStorageType::Double: {
        const double v = t.toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return Fail(errorText, EditorText("参数“%1”需要数值：%2").arg(name, text));
        parameter.doubleValue = v;
        return true;
    }
    case qolt::ParameterStorageType::String:
        // Takes the text as typed, not the trimmed copy: blanks at the ends are part of a string
        // value.
        parameter.stringValue = text.toStdWString();
        return true;
    case qolt::ParameterStorageType::ElementId:
        return Fail(errorText, EditorText("参数“%1”引用项目中的对象，不能在族中修改").arg(name));
    case qolt::ParameterStorageType::None:
        break;
    }
    return Fail(errorText, EditorText("参数“%1”没有存储类型").arg(name));
}

// The name becomes a file name once the extension is added, hence the ban on separators, control
// characters and the two folder names "." and "..".
bool IsValidFamilyName(const QString& name, QString* errorText)
{
    if (name.trimmed().isEmpty())
        return Fail(errorText, EditorText("族名称为空"));
    if (name != name.trimmed())
        return Fail(errorText, EditorText("族名称“%1”的首尾不能是空白").arg(name));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return Fail(errorText, EditorText("族名称“%1”无效").arg(name));
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            return Fail(errorText, EditorText("族名称“%1”含有不能用于文件名的字符").arg(name));
    return true;
}

QString NextFreeFamilyName(const QString& folder, const QSet<QString>& taken)
{
    const QDir dir(folder);
    // Counts up from 1 and takes the first name that is neither in taken nor a file in the folder:
    // with 族1 taken and a file for 族2 it returns 族3. Nothing is reserved, so the name is free only
    // at the moment of the call.
    for (int n = 1;; ++n) {
        const QString candidate = QStringLiteral("族%1").arg(n);
        if (!taken.contains(candidate) && !QFileInfo::exists(dir.filePath(candidate + kExtension)))
            return candidate;
    }
}

FamilySession::FamilySession(QObject* parent) : QObject(parent) {}

void FamilySession::SetProject(const QString& mainServiceGuid, const QString& mainDocumentPath)
{
    m_mainServiceGuid = mainServiceGuid;
    m_mainDocumentPath = mainDocumentPath;
}

bool FamilySession::Open(const QString& path, QString* errorText)
{
    // Read into locals first, so that a file that cannot be read leaves the open family as it was.
    qolt::FamilyFileData data;
    QByteArray bytes;
    std::wstring error;
    if (!qolt::FamilyFile::Read(path.toStdWString(), data, bytes, &error))
        return Fail(errorText, Q(error));
    const QFileInfo info(path);
    m_data = std::move(data);
    m_name = info.completeBaseName();
    m_filePath = info.absoluteFilePath();
    m_hasFamily = true;
    m_modified = false;
    m_currentType = 0;
    // Must come before the next line: it gives the session a new revision, and that one is then
    // marked as saved. The other way round, undoing every edit would not bring back the unmodified
    // state.
    ForgetHistory();
    m_savedRevision = m_revision;
    m_fileBytesPath = m_filePath;
    RememberFileBytes(std::move(bytes));
    // Told last, when name, path, type and revision all belong to the new family, because
    // listeners may read any of them at once.
    NotifyChanged();
    return true;
}

void FamilySession::CreateNew(const QString& name, const qolt::UniIdentity& category, bool inplace)
{
    qolt::FamilyFileData data;
    data.category = category.IsValid() ? category : qolt::BuiltInCategoryUniIdentities::BICU_POINT_FAMILY;
    data.fromPointFamilyTemplate = true;
    if (inplace) {
        data.isInplace = true;
        data.inplaceCategory = data.category;
    }
    // In metres, while the type's parameters below are in millimetres: 0.6, 0.6 and 1.0 here are
    // 600, 600 and 1000 there. Change both together, or the drawn box and its parameters disagree
    // from the start.
    data.shape = BoxShape(0.6, 0.6, 1.0);
    qolt::FamilyInstanceTypeData type;
    type.name = L"类型1";
    using qolt::DrivenDimensions::Parameter;
    type.parameters = {Parameter(qolt::DrivenDimensions::Width(), 600), Parameter(qolt::DrivenDimensions::Depth(), 600),
                       Parameter(qolt::DrivenDimensions::Height(), 1000)};
    data.instanceTypes.push_back(std::move(type));
    // Ties width, depth and height to child 0, the one box that BoxShape adds.
    data.drivenDimensions = qolt::DrivenDimensions::ForBox(0);
    ForgetFileBytes();
    m_data = std::move(data);
    m_name = name;
    m_filePath.clear();
    m_hasFamily = true;
    // Nothing on disk yet: a new family always needs saving.
    m_modified = true;
    m_currentType = 0;
    ForgetHistory();
    m_savedRevision = 0;
    NotifyChanged();
}

void FamilySession::Recover(const qolt::FamilyFileData& data, const QString& name, const QString& filePath,
                            int currentType)
{
    ForgetFileBytes();
    m_data = data;
    m_name = name;
    m_filePath = filePath;
    m_hasFamily = true;
    // An index outside the recovered types falls back to the first: 3 with three types becomes 0.
    // With no types at all it is 0 as well, so m_currentType can equal the size, and code that
    // indexes by it must compare first.
    m_currentType = currentType >= 0 && currentType < int(m_data.instanceTypes.size()) ? currentType : 0;
    ForgetHistory();
    // No revision of this session is the saved one: undo never clears the mark.
    m_savedRevision = 0;
    m_modified = true;
    NotifyChanged();
}

void FamilySession::Close()
{
    ForgetFileBytes();
    m_data = qolt::FamilyFileData();
    m_name.clear();
    m_filePath.clear();
    m_hasFamily = false;
    m_modified = false;
    m_currentType = 0;
    m_mainServiceGuid.clear();
    m_mainDocumentPath.clear();
    ForgetHistory();
    NotifyChanged();
}

const qolt::IGraphicsElementShape* FamilySession::Shape() const
{
    if (!m_hasFamily || !m_data.shape)
        return nullptr;
    // Without driven dimensions the types do not change the shape, so the stored one is returned
    // directly and nothing is built.
    if (m_data.drivenDimensions.empty())
        return m_data.shape.get();
    // The built shape is kept until the revision or the type changes. SelectType leaves the
    // revision alone, so the type must be part of the test. Revision numbers are not handed out
    // twice, so after an undo the number still stands for the same content. The session owns the
    // result, and a later call may replace it.
    if (!m_shape || m_shapeRevision != m_revision || m_shapeType != m_currentType) {
        m_shape = qolt::DrivenDimensions::ShapeOfType(m_data, m_currentType);
        m_shapeRevision = m_revision;
        m_shapeType = m_currentType;
    }
    return m_shape.get();
}

void FamilySession::ForgetHistory()
{
    m_undo.clear();
    m_redo.clear();
    // A fresh number, not a reset to the first: the shape cached for the previous family must not
    // match the new one.
    m_revision = m_nextRevision++;
}

FamilySession::Snapshot FamilySession::Current() const
{
    // Holds the whole family, not a difference. AddBox and MoveNode change the shape in place, so
    // undo relies on the snapshot having a shape of its own.
    return Snapshot{m_data, m_name, m_filePath, m_currentType, m_revision};
}

// Call this after the last check that can fail and before the first change, then Touch after the
// change. Too early, a refused edit leaves an empty undo step; too late, the snapshot already
// holds the edit. A new edit also ends any redo.
void FamilySession::Remember()
{
    m_undo.push_back(Current());
    m_redo.clear();
}

void FamilySession::Restore(Snapshot snapshot)
{
    m_data = std::move(snapshot.data);
    m_name = std::move(snapshot.name);
    // A new family that was saved since keeps its file.
    if (!snapshot.filePath.isEmpty() || m_filePath.isEmpty() || snapshot.name != m_name)
        m_filePath = std::move(snapshot.filePath);
    // Keeps the index inside the restored types: 2 with two types becomes 1, and with none it
    // becomes 0.
    m_currentType = std::min(snapshot.currentType, std::max(0, int(m_data.instanceTypes.size()) - 1));
    m_revision = snapshot.revision;
    // Going back to the saved revision clears the mark. If the file was opened at revision 5 and
    // an edit made it 6, undo returns to 5 and the family counts as unmodified; redo returns to 6
    // and sets the mark again.
    m_modified = m_revision != m_savedRevision;
    NotifyChanged();
}

bool FamilySession::Undo()
{
    return stepHistory(m_undo, m_redo);
}

bool FamilySession::Redo()
{
    return stepHistory(m_redo, m_undo);
}

// Undo and redo are the same step with the two stacks exchanged. The present state goes onto the
// other stack before Restore overwrites it, so a step can be taken back.
bool FamilySession::stepHistory(std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (from.empty())
        return false;
    Snapshot next = std::move(from.back());
    from.pop_back();
    to.push_back(Current());
    Restore(std::move(next));
    return true;
}

void FamilySession::Touch()
{
    // The counter only moves forward, even after an undo: an edit made after going back from 6 to
    // 5 becomes 7, not a second 6.
    m_revision = m_nextRevision++;
    m_modified = true;
    NotifyChanged();
}

// Choosing a type is not an edit: no undo step, no new revision, no modified mark. Listeners are
// told even if the type was already current. An unknown name leaves the choice as it was.
bool FamilySession::SelectType(const QString& typeName, QString* errorText)
{
    for (int i = 0; i < int(m_data.instanceTypes.size()); ++i) {
        if (Q(m_data.instanceTypes[i].name) == typeName) {
            m_currentType = i;
            NotifyChanged();
            return true;
        }
    }
    return Fail(errorText, EditorText("族“%1”没有类型“%2”").arg(m_name, typeName));
}

bool FamilySession::SetParameter(const QString& parameterName, const QString& valueText, QString* errorText)
{
    // The index is compared as well because a family may have no types, and m_currentType is 0
    // then.
    if (!m_hasFamily || m_currentType >= int(m_data.instanceTypes.size()))
        return Fail(errorText, EditorText("没有打开的族类型"));
    const auto& parameters = m_data.instanceTypes[m_currentType].parameters;
    // The first parameter with the name wins. The rest is left to SetParameterAt, so both ways in
    // obey the same checks.
    for (int i = 0; i < int(parameters.size()); ++i)
        if (ParameterName(parameters[i]) == parameterName)
            return SetParameterAt(m_currentType, i, valueText, errorText);
    return Fail(errorText, EditorText("类型“%1”没有参数“%2”")
                               .arg(Q(m_data.instanceTypes[m_currentType].name), parameterName));
}

bool FamilySession::SetParameterAt(int typeIndex, int parameterIndex, const QString& valueText, QString* errorText)
{
    if (!m_hasFamily || typeIndex < 0 || typeIndex >= int(m_data.instanceTypes.size()))
        return Fail(errorText, EditorText("没有这个族类型"));
    auto& parameters = m_data.instanceTypes[typeIndex].parameters;
    if (parameterIndex < 0 || parameterIndex >= int(parameters.size()))
        return Fail(errorText, EditorText("没有这个参数"));
    // The value is tried on a copy, so text that does not fit, or a size refused below, leaves the
    // family and its history untouched.
    qolt::FamilyParameterData changed = parameters[parameterIndex];
    if (!SetParameterValueFromText(changed, valueText, errorText))
        return false;
    if (qolt::DrivenDimensions::Drives(m_data, changed.definition)) {
        const qolt::DrivenDimensions::Value v = qolt::DrivenDimensions::ValueOf(changed);
        // Written as not greater than zero so that a NaN is refused too. A parameter that drives
        // no dimension may be zero or negative.
        if (v.numeric && !(v.millimetres > 0))
            return Fail(errorText, EditorText("参数“%1”是族的尺寸，必须大于零：%2").arg(ParameterName(changed), valueText));
    }
    // Setting the value it already has succeeds without an undo step or a modified mark, and
    // without switching the current type.
    if (changed != parameters[parameterIndex]) {
        // Name and value are taken before changed is moved away; the signal needs them after that.
        const QString name = ParameterName(changed);
        const QString value = ParameterValueText(changed);
        Remember();
        m_data.instanceTypes[typeIndex].parameters[parameterIndex] = std::move(changed);
        // The edited type becomes the current one, so the shape shown is the one that just
        // changed.
        m_currentType = typeIndex;
        Touch();
        emit Edited(QStringLiteral("set-parameter"), {QStringLiteral("parameter"), name, QStringLiteral("value"), value});
    }
    return true;
}

bool FamilySession::AddType(const QString& typeName, QString* errorText)
{
    if (!m_hasFamily)
        return Fail(errorText, EditorText("没有打开的族"));
    const QString name = typeName.trimmed();
    if (name.isEmpty())
        return Fail(errorText, EditorText("类型名称为空"));
    // Names are compared after trimming and with case, so "A " collides with "A" but "a" does not.
    for (const auto& t : m_data.instanceTypes)
        if (Q(t.name) == name)
            return Fail(errorText, EditorText("类型“%1”已存在").arg(name));
    Remember();
    qolt::FamilyInstanceTypeData type;
    type.name = name.toStdWString();
    // The new type starts with the current type's values and so looks the same until one is
    // changed. Without any type it starts with no parameters.
    if (m_currentType < int(m_data.instanceTypes.size()))
        type.parameters = m_data.instanceTypes[m_currentType].parameters;
    m_data.instanceTypes.push_back(std::move(type));
    m_currentType = int(m_data.instanceTypes.size()) - 1;
    Touch();
    emit Edited(QStringLiteral("add-type"), {QStringLiteral("type"), name});
    return true;
}

bool FamilySession::Rename(const QString& name, QString* errorText)
{
    if (!m_hasFamily)
        return Fail(errorText, EditorText("没有打开的族"));
    if (!IsValidFamilyName(name, errorText))
        return false;
    // Keeping the name is a success, not an edit. The test must come before the file check, which
    // would otherwise find the family's own file and refuse.
    if (name == m_name)
        return true;
    // Only the path changes here; no file is written or moved. The snapshot is taken before the
    // new path is set, so undo brings back the old path along with the old name.
    if (!m_filePath.isEmpty()) {
        // The renamed family is written beside the file it came from; never over another family.
        const QString target = QFileInfo(m_filePath).absoluteDir().filePath(name + kExtension);
        if (QFileInfo::exists(target))
            return Fail(errorText, EditorText("已有同名的族文件：%1").arg(target));
        Remember();
        m_filePath = target;
    } else {
        Remember();
    }
    m_name = name;
    Touch();
    emit Edited(QStringLiteral("rename"), {QStringLiteral("family"), name});
    return true;
}

bool FamilySession::AddBox(const qolt::Vector3d& base, double width, double depth, double height, QString* errorText)
{
    if (!m_hasFamily)
        return Fail(errorText, EditorText("没有打开的族"));
    // Comparisons alone would let an infinite size through, and the base is not compared at all,
    // so every number is tested first.
    for (double v : {base.X(), base.Y(), base.Z(), width, depth, height})
        if (!std::isfinite(v))
            return Fail(errorText, EditorText("长方体的数值无效"));
    if (!(width > 0 && depth > 0 && height > 0))
        return Fail(errorText, EditorText("长方体的尺寸必须大于零"));
    Remember();
    if (!m_data.shape)
        m_data.shape = qolt::IGraphicsElementShape::Create(qolt::ElementId::InvalidID);
    // The base is the middle of the bottom face: base (1,2,0) with width 2, depth 1 and height 3
    // spans (0,1.5,0) to (2,2.5,3). No parameter is tied to this box, unlike one added by
    // AddBoxBetween with drive.
    m_data.shape->AddChild(BoxGroup(base, width, depth, height));
    Touch();
    emit Edited(QStringLiteral("add-box"),
                {QStringLiteral("base"), QStringLiteral("%1,%2,%3").arg(base.X()).arg(base.Y()).arg(base.Z()),
                 QStringLiteral("size"), QStringLiteral("%1,%2,%3").arg(width).arg(depth).arg(height)});
    return true;
}

bool FamilySession::AddBoxBetween(const qolt::Vector3d& corner, const qolt::Vector3d& opposite, bool drive,
                                  QString* errorText)
{
    if (!m_hasFamily)
        return Fail(errorText, EditorText("没有打开的族"));
    for (double v : {corner.X(), corner.Y(), corner.Z(), opposite.X(), opposite.Y(), opposite.Z()})
        if (!std::isfinite(v))
            return Fail(errorText, EditorText("长方体的数值无效"));
    // The corners may come in any order: (1,0,0) and (0,2,0.5) give lo (0,0,0), hi (1,2,0.5) and
    // size 1, 2, 0.5. Corners level on one axis give a zero size and are refused.
    const qolt::Vector3d lo(std::min(corner.X(), opposite.X()), std::min(corner.Y(), opposite.Y()),
                            std::min(corner.Z(), opposite.Z()));
    const qolt::Vector3d hi(std::max(corner.X(), opposite.X()), std::max(corner.Y(), opposite.Y()),
                            std::max(corner.Z(), opposite.Z()));
    const qolt::Vector3d size = hi - lo;
    if (!(size.X() > 0 && size.Y() > 0 && size.Z() > 0))
        return Fail(errorText, EditorText("长方体的尺寸必须大于零"));
    // Checked before Remember, as the current type's parameters are written below and there must
    // be one.
    if (drive && m_currentType >= int(m_data.instanceTypes.size()))
        return Fail(errorText, EditorText("没有打开的族类型"));
    Remember();
    if (!m_data.shape)
        m_data.shape = qolt::IGraphicsElementShape::Create(qolt::ElementId::InvalidID);
    m_data.shape->AddChild(BoxBetween(lo, hi));
    if (drive) {
        namespace dd = qolt::DrivenDimensions;
        auto& driven = m_data.drivenDimensions;
        // Width, depth and height drive one box at a time. The links to an earlier box go first,
        // or one parameter would size two boxes; that box then keeps its stored size.
        driven.erase(std::remove_if(driven.begin(), driven.end(),
                                    [](const qolt::FamilyDrivenDimension& d) {
                                        return d.parameter == dd::Width() || d.parameter == dd::Depth() ||
                                               d.parameter == dd::Height();
                                    }),
                     driven.end());
        // The new box was just added as the last child, so its index is the count less one.
        for (const qolt::FamilyDrivenDimension& d : dd::ForBox(m_data.shape->GetChildCount() - 1))
            driven.push_back(d);
        // The type measures the box as it was drawn, in millimetres.
        auto& parameters = m_data.instanceTypes[m_currentType].parameters;
        const double sizes[3] = {size.X(), size.Y(), size.Z()};
        const qolt::UniIdentity* ids[3] = {&dd::Width(), &dd::Depth(), &dd::Height()};
        for (int axis = 0; axis < 3; ++axis) {
            // Metres become millimetres: a side of 0.25 gives 250. Only the current type is
            // measured; other types keep the values they have.
            qolt::FamilyParameterData value = dd::Parameter(*ids[axis], sizes[axis] * 1000.0);
            auto it = std::find_if(parameters.begin(), parameters.end(), [&](const qolt::FamilyParameterData& p) {
                return p.definition == *ids[axis];
            });
            if (it == parameters.end()) {
                parameters.push_back(std::move(value));
            } else {
                // An existing parameter keeps its place and its other fields. Its storage becomes
                // Double, since a value left under another type would not be read from
                // doubleValue.
                it->storageType = qolt::ParameterStorageType::Double;
                it->doubleValue = value.doubleValue;
            }
        }
    }
    Touch();
    emit Edited(QStringLiteral("add-box"), {QStringLiteral("from"), Coordinates(lo), QStringLiteral("to"), Coordinates(hi)});
    return true;
}

// Zero without a family or a shape, so the range checks in MoveNode and DeleteNode also cover
// those cases.
int FamilySession::ShapeNodeCount() const
{
    return m_hasFamily && m_data.shape ? m_data.shape->GetChildCount() : 0;
}

bool FamilySession::MoveNode(int node, const qolt::Vector3d& offset, QString* errorText)
{
    if (node < 0 || node >= ShapeNodeCount())
        return Fail(errorText, EditorText("族的形体没有这一部分"));
    if (!std::isfinite(offset.X()) || !std::isfinite(offset.Y()) || !std::isfinite(offset.Z()))
        return Fail(errorText, EditorText("移动的距离无效"));
    // A move by nothing succeeds without an undo step or a modified mark.
    if (offset == qolt::Vector3d::Zero())
        return true;
    Remember();
    // The node is changed in place and keeps its index, so driven dimensions that point at it stay
    // attached.
    m_data.shape->GetChildFW(node)->Transform(qolt::Matrix4d::MakeTranslate(offset));
    // A stored box of the whole shape no longer holds it.
    if (m_data.shape->HasStoredBox())
        m_data.shape->ClearBox();
    Touch();
    emit Edited(QStringLiteral("move-box"),
                {QStringLiteral("node"), QString::number(node), QStringLiteral("offset"), Coordinates(offset)});
    return true;
}

bool FamilySession::DeleteNode(int node, QString* errorText)
{
    if (node < 0 || node >= ShapeNodeCount())
        return Fail(errorText, EditorText("族的形体没有这一部分"));
    Remember();
    m_data.shape->RemoveChild(node);
    if (m_data.shape->HasStoredBox())
        m_data.shape->ClearBox();
    // Dimensions follow the parts they drove: the removed part's go, later parts move up one.
    auto& driven = m_data.drivenDimensions;
    // Removal must come before the shift. Deleting node 1 of 0, 1, 2 drops the dimensions of 1 and
    // then turns those of 2 into 1; shifting first would make them look like the deleted node's
    // and lose both.
    driven.erase(std::remove_if(driven.begin(), driven.end(),
                                [node](const qolt::FamilyDrivenDimension& d) { return d.node == node; }),
                 driven.end());
    for (qolt::FamilyDrivenDimension& d : driven)
        if (d.node > node)
            --d.node;
    Touch();
    emit Edited(QStringLiteral("delete-box"), {QStringLiteral("node"), QString::number(node)});
    return true;
}

// Holds may nest: each adds one to the session's count, and the session must outlive them all.
FamilySession::HeldChanges::HeldChanges(FamilySession& session) : m_session(session) { ++m_session.m_changesHeld; }

FamilySession::HeldChanges::~HeldChanges()
{
    // The count goes down first, whatever follows. Only the last hold to end sends the signal, and
    // only if something changed meanwhile, so many edits under one hold give one Changed.
    if (--m_session.m_changesHeld > 0 || !m_session.m_changedWhileHeld)
        return;
    // Cleared before the signal, so that a listener which edits under a hold of its own starts
    // with a clean mark.
    m_session.m_changedWhileHeld = false;
    emit m_session.Changed();
}

void FamilySession::NotifyChanged()
{
    // While held, a change is only noted, however many there are. Edited is not held back: it is
    // emitted directly by the edits.
    if (m_changesHeld > 0) {
        m_changedWhileHeld = true;
        return;
    }
    emit Changed();
}


} // namespace cv
