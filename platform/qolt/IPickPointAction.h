// qolt::IPickPointAction: picking a point in a view.
#pragma once
#include "qolt/ActionBase.h"
#include "qolt/ISnap.h"
#include "qolt/OwnerPtr.h"
#include "qolt/Vector3d.h"

#include <functional>
#include <string>
#include <vector>

namespace qolt {

// Where a pick's points lie.
enum class PickSnapPlaneType : int {
    WorkPlane = 0,       // the view's work plane (else the work level's elevation, else Z = 0)
    LastPointLevel = 1,  // the horizontal plane through the previous point (continuous picks)
};
enum class PickPointType : int {
    Point2d = 0,  // the point with Z = 0
    Point3d = 1,  // the point on the pick plane
};
// When a left click counts.
enum class PickPointFinishedMode : int {
    OnButtonDown = 0,
    OnButtonUp = 1,
};

// Where a pick-point action writes its results: pointers into the parent action's members,
// borrowed; the parent outlives its child. Any pointer may be null (that result is not kept).
struct PickPointExchangeData {
    PickPointExchangeData(Vector3d* pPickedPoint, bool* pIsUserCancelled, std::vector<Vector3d>* pPickedPoints,
                          OwnerPtr<ISnap>* pSnap, const std::vector<std::wstring>* pPromptMessages = nullptr,
                          int snapPlaneType = 0, bool isContinuous = false, int pickPointType = 1)
        : pPickedPoint(pPickedPoint), pIsUserCancelled(pIsUserCancelled), pPickedPoints(pPickedPoints), pSnap(pSnap),
          pPromptMessages(pPromptMessages), snapPlaneType(PickSnapPlaneType(snapPlaneType)),
          isContinuous(isContinuous), pickPointType(PickPointType(pickPointType))
    {
    }

    Vector3d* pPickedPoint;                          // the last picked point
    bool* pIsUserCancelled;                          // true when the user ended the pick with Esc or a right click
    std::vector<Vector3d>* pPickedPoints;            // every picked point, appended
    OwnerPtr<ISnap>* pSnap;                          // where the last point snapped to
    const std::vector<std::wstring>* pPromptMessages;// prompt for the n-th point (the last repeats); null keeps the parent's
    PickSnapPlaneType snapPlaneType;
    bool isContinuous;                               // pick points until Esc, Enter or a right click
    PickPointType pickPointType;
};

struct PickPointActionConfig {
    bool snapEnabled = true;
    int snapTolerancePixels = 8;
};

// The host's point-picking child action: a left click in the view (snapped to the nearest
// element vertex within the tolerance), typed coordinates "x,y[,z]" in the prompt line, or,
// in headless runs, a scripted point. Esc and a right click cancel: *pIsUserCancelled = true.
// A single pick ends after one point; a continuous pick ends with Esc, Enter or a right click
// (cancelled only when no point was picked).
class IPickPointAction : public ActionBase {
public:
    // Called with the point under the cursor as it moves.
    using MovingPointCallback = std::function<void(const Vector3d&)>;

    // Never null today; callers check. isOrthogonalLock: in a continuous pick each point is
    // put on the horizontal or vertical line through the previous point, whichever is nearer.
    // config may be null (defaults).
    static OwnerPtr<IPickPointAction> Create(const PickPointExchangeData& exchangeData, MovingPointCallback callback,
                                             int finishedMode, bool isOrthogonalLock,
                                             const PickPointActionConfig* config);

    // A copy of the snap context; hand a changed one back with SetSnapContext.
    virtual OwnerPtr<ISnapContext> GetSnapContext() const = 0;
    virtual void SetSnapContext(OwnerPtr<ISnapContext> context) = 0;

    // Scripted answers for headless runs, first in first out: the next pick-point action that
    // runs (or the one running now) takes the point, or cancels, soon after it starts.
    static void PushScriptedPick(const Vector3d& point);
    static void PushScriptedCancel();
    static void ClearScriptedPicks();
    static int GetScriptedPickCount();
};

} // namespace qolt
