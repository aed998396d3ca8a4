// A family's shape following its width, depth and height parameters.
#include "DrivenDimensions.h"

#include "qolt/IGraphicsElementShape.h"
#include "qolt/IParameter.h"
#include "qolt/Matrix4d.h"

#include <algorithm>
#include <cmath>

namespace qolt::DrivenDimensions {

namespace {

// The dimensions share these GUID fields (the property panel shows their unit from them).
UniIdentity Dimension(unsigned char last, const wchar_t* name)
{
    // Only the last byte differs between the three GUIDs, so it alone keeps the dimensions apart;
    // the leading bytes have to stay common to all three.
    return UniIdentity(Guid{0x6E1D2A01, 0x57A3, 0x4C1B, {0x9E, 0x10, 0x21, 0x4F, 0x0A, 0x51, 0x00, last}}, name);
}

const wchar_t* AxisName(int axis)
{
    static const wchar_t* const names[] = {L"X", L"Y", L"Z"};
    // The index is not checked here; Apply drops dimensions whose axis lies outside 0 to 2 before
    // it asks for a name.
    return names[axis];
}

double Along(const Vector3d& v, int axis)
{
    return axis == 0 ? v.X() : axis == 1 ? v.Y() : v.Z();
}

std::wstring Number(double value)
{
    std::wstring text = std::to_wstring(value);
    while (text.size() > 1 && text.back() == L'0')
        text.pop_back();
    if (!text.empty() && text.back() == L'.')
        text.pop_back();
    return text;
}

// Scales along the axis about the plane through `anchor` across it.
Matrix4d Stretch(int axis, double factor, double anchor)
{
    Matrix4d m;
    m.Set(axis, axis, factor);
    // A point at the anchor must stay put: with anchor 0.2 and factor 3 the offset is -0.4, and
    // 0.2 * 3 - 0.4 is 0.2 again.
    m.Set(axis, 3, anchor * (1.0 - factor));
    return m;
}

} // namespace

const UniIdentity& Width()
{
    static const UniIdentity uid = Dimension(0x01, L"宽度");
    return uid;
}

const UniIdentity& Depth()
{
    static const UniIdentity uid = Dimension(0x02, L"深度");
    return uid;
}

const UniIdentity& Height()
{
    static const UniIdentity uid = Dimension(0x03, L"高度");
    return uid;
}

std::vector<FamilyDrivenDimension> ForBox(int node)
{
    return {{Width(), 0, node}, {Depth(), 1, node}, {Height(), 2, node}};
}

FamilyParameterData Parameter(const UniIdentity& definition, double millimetres)
{
    FamilyParameterData p;
    p.definition = definition;
    p.storageType = ParameterStorageType::Double;
    p.doubleValue = millimetres;
    return p;
}

// A parameter that exists but holds no number still answers present, which is how Apply tells a
// case to report from one to pass over silently.
Value ValueOf(const FamilyParameterData& parameter)
{
    switch (parameter.storageType) {
    case ParameterStorageType::Int: return {true, true, double(parameter.intValue)};
    case ParameterStorageType::Double: return {true, true, parameter.doubleValue};
    default: return {true, false, 0.0};
    }
}

Value ValueOf(const IParameter& parameter)
{
    switch (parameter.GetStorageType()) {
    case ParameterStorageType::Int: return {true, true, double(parameter.GetValueAsInt())};
    case ParameterStorageType::Double: return {true, true, parameter.GetValueAsDouble()};
    default: return {true, false, 0.0};
    }
}

void Apply(IGraphicsElementShape& shape, const std::vector<FamilyDrivenDimension>& dimensions,
           const ValueLookup& valueOf, std::vector<std::wstring>* problems)
{
    auto problem = [problems](std::wstring text) {
        if (problems)
            problems->push_back(std::move(text));
    };
    bool stretchedChild = false;
    for (const FamilyDrivenDimension& d : dimensions) {
        if (d.axis < 0 || d.axis > 2)
            continue; // the readers refuse these; a hand-made list may hold them
        const std::wstring& name = d.parameter.GetName();
        const Value value = valueOf(d.parameter);
        if (!value.present)
            continue;
        if (!value.numeric) {
            problem(L"驱动尺寸的参数“" + name + L"”不是数值，形体保持族的尺寸");
            continue;
        }
        // The finite test is needed beside the comparison, because NaN <= 0 is false and would
        // otherwise get through.
        if (!std::isfinite(value.millimetres) || value.millimetres <= 0.0) {
            problem(L"驱动尺寸的参数“" + name + L"”的值" + Number(value.millimetres) + L"不大于零，形体保持族的尺寸");
            continue;
        }
        IGraphicsNode* node = &shape;
        // A negative node number means the shape itself rather than one of its children.
        if (d.node >= 0) {
            node = shape.GetChildFW(d.node);
            if (!node) {
                problem(L"参数“" + name + L"”驱动的族形体节点" + std::to_wstring(d.node) + L"不存在");
                continue;
            }
        }
        // The box is read anew for each dimension, since an earlier one may already have
        // transformed the same node.
        const Box3d box = node->GetBox();
        const double from = box.IsEmpty() ? 0.0 : Along(box.GetMax(), d.axis) - Along(box.GetMin(), d.axis);
        // Written as a negation so that a NaN extent is refused along with zero; this also rules
        // out dividing by zero below.
        if (!(from > 0.0) || !std::isfinite(from)) {
            problem(L"参数“" + name + L"”驱动的族形体沿" + AxisName(d.axis) + L"轴没有尺寸");
            continue;
        }
        // The value is in millimetres and the box in metres: 1200 over an extent of 0.8 gives 1.2
        // / 0.8 = 1.5.
        const double factor = value.millimetres / 1000.0 / from;
        if (std::abs(factor - 1.0) <= 1e-12)
            continue;
        // The origin stays fixed when the box spans it, otherwise the face nearest to it does. A
        // box from 0.2 to 1.0 has anchor 0.2, and factor 1.5 takes it to 0.2 to 1.4. The extent
        // check above guarantees the min <= max that std::clamp requires.
        const double anchor = std::clamp(0.0, Along(box.GetMin(), d.axis), Along(box.GetMax(), d.axis));
        node->Transform(Stretch(d.axis, factor, anchor));
        stretchedChild = stretchedChild || node != &shape;
    }
    // The stored box still describes the children before stretching. It has to be cleared first,
    // so that GetBox measures the children instead of answering the old box.
    if (stretchedChild && shape.HasStoredBox()) {
        shape.ClearBox();
        shape.SetBox(shape.GetBox());
    }
}

OwnerPtr<IGraphicsElementShape> ShapeOfType(const FamilyFileData& data, int typeIndex, std::vector<std::wstring>* problems)
{
    if (!data.shape)
        return nullptr;
    // Stretching works on a copy, so the family's own shape keeps its drawn size for the other
    // types.
    OwnerPtr<IGraphicsElementShape> shape = data.shape->CloneShape();
    // An index outside the type list is no error: the copy comes back with the family's own
    // dimensions.
    if (data.drivenDimensions.empty() || typeIndex < 0 || typeIndex >= int(data.instanceTypes.size()))
        return shape;
    const auto& parameters = data.instanceTypes[typeIndex].parameters;
    Apply(*shape, data.drivenDimensions,
          [&parameters](const UniIdentity& uid) {
              // If a definition occurs twice, the first entry counts.
              for (const FamilyParameterData& p : parameters)
                  if (p.definition == uid)
                      return ValueOf(p);
              // A default Value is not present, so Apply leaves that dimension alone without a
              // problem line.
              return Value();
          },
          problems);
    return shape;
}

bool Drives(const FamilyFileData& data, const UniIdentity& parameter)
{
    return std::any_of(data.drivenDimensions.begin(), data.drivenDimensions.end(),
                       [&](const FamilyDrivenDimension& d) { return d.parameter == parameter; });
}

} // namespace qolt::DrivenDimensions
