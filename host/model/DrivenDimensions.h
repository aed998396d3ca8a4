// A family's shape following its dimension parameters.
#pragma once
#include "qolt/FamilyFileData.h"
#include "qolt/OwnerPtr.h"

#include <functional>
#include <string>
#include <vector>

namespace qolt {

class IGraphicsElementShape;
class IParameter;

// A family's shape following its dimension parameters (FamilyDrivenDimension): the project's
// instances and the family editor's drawing both come from here.
namespace DrivenDimensions {

// The dimension parameters a box family is given, values in millimetres: 宽度 (along x), 深度
// (along y), 高度 (along z).
const UniIdentity& Width();
const UniIdentity& Depth();
const UniIdentity& Height();
// 宽度, 深度 and 高度 driving child `node` of the shape along x, y and z.
std::vector<FamilyDrivenDimension> ForBox(int node);

// A type's dimension parameter: a double, in millimetres.
FamilyParameterData Parameter(const UniIdentity& definition, double millimetres);

// A parameter's value as a dimension: an integer or a double counts as millimetres.
struct Value {
    bool present = false; // the parameter exists
    bool numeric = false; // and holds a number
    double millimetres = 0.0;
};
Value ValueOf(const FamilyParameterData& parameter);
Value ValueOf(const IParameter& parameter);
using ValueLookup = std::function<Value(const UniIdentity& parameter)>;

// Stretches the shape (family coordinates) so that every driven extent measures its parameter's
// value. A dimension is left as the family draws it when its parameter is missing (no problem
// reported), and, with a line in *problems, when the value is not a number or not greater than
// zero, or the driven node is missing or has no extent along the axis. A stored box of the
// shape is made the box of the stretched children again.
void Apply(IGraphicsElementShape& shape, const std::vector<FamilyDrivenDimension>& dimensions,
           const ValueLookup& valueOf, std::vector<std::wstring>* problems);

// The family's shape as the type draws it (a copy, stretched by that type's values); null
// without a shape.
OwnerPtr<IGraphicsElementShape> ShapeOfType(const FamilyFileData& data, int typeIndex,
                                            std::vector<std::wstring>* problems = nullptr);

// Whether the family's dimensions follow that parameter.
bool Drives(const FamilyFileData& data, const UniIdentity& parameter);

} // namespace DrivenDimensions

} // namespace qolt
