// TqTitleBar: the title bar of the application's frameless windows.
#pragma once
#include <QPoint>
#include <QWidget>

class QLabel;
class QToolButton;

// The title bar of the application's frameless windows: an icon, the title text and the
// minimise, maximise and close buttons. It moves nothing itself: a drag with the left button
// reports how far the pointer went since the last report, and the window decides what to do.
// GUI thread only.
class TqTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TqTitleBar(QWidget* parent = nullptr);
    ~TqTitleBar() override;

    void setText(const QString& text);
    QString text() const;
    void setIconVisible(bool visible);
    void setMaxButtonVisible(bool visible);
    void setMinButtonVisible(bool visible);
    void setCloseButtonVisible(bool visible);

signals:
    // The close button was clicked.
    void closeRequested();
    void minRequested();
    void maxRequested();
    // While the left button drags the bar: the pointer's global position and how far it moved
    // since the press or the previous report.
    void moveRequested(const QPoint& globalPos, const QPoint& offset);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QLabel* m_pIcon;
    QLabel* m_pText;
    QToolButton* m_pMinButton;
    QToolButton* m_pMaxButton;
    QToolButton* m_pCloseButton;
    bool m_dragging = false;
    QPoint m_lastGlobalPos;
};
