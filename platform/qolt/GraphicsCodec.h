// qolt::GraphicsCodec: the graphics value types in their stream and CBOR forms.
#pragma once
#include "qolt/OwnerPtr.h"

#include <QCborValue>
#include <string>

class QDataStream;

namespace qolt {

class Box3d;
class IGraphicsElementShape;
class IGraphicsMaterialData;
class IGraphicsNode;
class IGraphicsStyleData;
class IPlane;
class Matrix4d;

// The one codec of the graphics value types, in two forms that carry the same fields and pass
// the same checks: a QDataStream form for the channel and a QCbor form for project and family
// files. Layouts are in docs/wire-contents.md.
//
// Readers treat the input as hostile: counts are never trusted beyond the bytes that remain,
// trees deeper than MaxDepth are refused, meshes whose indices do not name a vertex are refused,
// and nothing is returned (null or false, with a reason in *error when given) for input that
// does not make a valid value. Readers do not change their output argument on failure.
class GraphicsCodec {
public:
    // Levels of nodes below an element shape (or below the node being read) that readers accept.
    static constexpr int MaxDepth = 64;

    // --- channel form ---------------------------------------------------------------------
    static void WriteNode(QDataStream& out, const IGraphicsNode& node);
    static OwnerPtr<IGraphicsNode> ReadNode(QDataStream& in, std::wstring* error = nullptr);
    // A node that must be an element shape.
    static void WriteElementShape(QDataStream& out, const IGraphicsElementShape& shape);
    static OwnerPtr<IGraphicsElementShape> ReadElementShape(QDataStream& in, std::wstring* error = nullptr);

    static void WriteMatrix(QDataStream& out, const Matrix4d& matrix);
    static bool ReadMatrix(QDataStream& in, Matrix4d& matrix);
    static void WriteBox(QDataStream& out, const Box3d& box);
    static bool ReadBox(QDataStream& in, Box3d& box);
    static void WritePlane(QDataStream& out, const IPlane& plane);
    static OwnerPtr<IPlane> ReadPlane(QDataStream& in);
    static void WriteStyleData(QDataStream& out, const IGraphicsStyleData& style);
    static OwnerPtr<IGraphicsStyleData> ReadStyleData(QDataStream& in);
    static void WriteMaterialData(QDataStream& out, const IGraphicsMaterialData& material);
    static OwnerPtr<IGraphicsMaterialData> ReadMaterialData(QDataStream& in);

    // --- file form ------------------------------------------------------------------------
    static QCborValue NodeToCbor(const IGraphicsNode& node);
    static OwnerPtr<IGraphicsNode> NodeFromCbor(const QCborValue& value, std::wstring* error = nullptr);
    static QCborValue ElementShapeToCbor(const IGraphicsElementShape& shape);
    static OwnerPtr<IGraphicsElementShape> ElementShapeFromCbor(const QCborValue& value, std::wstring* error = nullptr);

    static QCborValue MatrixToCbor(const Matrix4d& matrix);
    static bool MatrixFromCbor(const QCborValue& value, Matrix4d& matrix);
    static QCborValue BoxToCbor(const Box3d& box);
    static bool BoxFromCbor(const QCborValue& value, Box3d& box);
    static QCborValue PlaneToCbor(const IPlane& plane);
    static OwnerPtr<IPlane> PlaneFromCbor(const QCborValue& value);
    static QCborValue StyleDataToCbor(const IGraphicsStyleData& style);
    static OwnerPtr<IGraphicsStyleData> StyleDataFromCbor(const QCborValue& value);
    static QCborValue MaterialDataToCbor(const IGraphicsMaterialData& material);
    static OwnerPtr<IGraphicsMaterialData> MaterialDataFromCbor(const QCborValue& value);
};

} // namespace qolt
