// qolt::ICanvas: the drawing surface of a UI view.
#pragma once

class QWidget;

namespace qolt {

class ICamera;
class IUiView;

// The drawing surface of a UI view: a widget that draws the view's model view with its camera.
class ICanvas {
public:
    virtual ~ICanvas() = default;

    // Rebuilds what the canvas draws from the document and repaints (asynchronously, at the
    // next paint event) when that changed what it shows.
    virtual void Refresh() = 0;
    // Never null; owned by the canvas.
    virtual ICamera* GetCamera() = 0;
    virtual const ICamera* GetCamera() const = 0;
    // Places the camera so that everything the view shows fits.
    virtual void ZoomToFit() = 0;

    virtual IUiView* GetUiView() const = 0;
    // The widget; owned by the UI view (or by the widget it is put into).
    virtual QWidget* GetWidget() = 0;
    // How often the canvas has painted itself (tests wait on it).
    virtual int GetPaintCount() const = 0;
};

} // namespace qolt
