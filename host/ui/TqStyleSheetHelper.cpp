// The UI kit's style sheet.
#include "tq/TqStyleSheetHelper.h"

#include <QApplication>

namespace {
// One light theme. Windows that draw their own title bar get a border, since the window system
// draws none for them.
const char kLightStyle[] = R"(
QWidget[use_yarv_title="true"] {
    background: #f5f6f8;
    border: 1px solid #9aa3ad;
}
TqTitleBar {
    background: #2f5d8a;
    border: none;
}
TqTitleBar QLabel {
    color: #ffffff;
    background: transparent;
    border: none;
}
TqTitleBar QToolButton {
    background: transparent;
    border: none;
}
TqTitleBar QToolButton:hover {
    background: #4a7bab;
}
QWidget[use_yarv_title="true"] QLabel {
    border: none;
    background: transparent;
}
QWidget[use_yarv_title="true"] QTableWidget {
    background: #ffffff;
    border: 1px solid #c4cad1;
    selection-background-color: #cfe0f1;
    selection-color: #1c1c1c;
}
QWidget[use_yarv_title="true"] QPushButton {
    min-width: 64px;
    min-height: 22px;
    border: 1px solid #8d97a2;
    border-radius: 2px;
    background: #ffffff;
}
QWidget[use_yarv_title="true"] QPushButton:hover {
    background: #e6eef7;
}
QWidget[use_yarv_title="true"] QPushButton:disabled {
    color: #9aa3ad;
}
)";
} // namespace

// Gives the one helper, created on the first call that finds an application. Callers must handle
// null.
TqStyleSheetHelper* TqStyleSheetHelper::Instance()
{
    // The cast fails when no application exists yet and also when it is one without widgets, where
    // a style sheet has no use.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    static TqStyleSheetHelper helper;
    return &helper;
}

QString TqStyleSheetHelper::GetCurrentStyleData() const
{
    // The sheet must stay within Latin-1 for this conversion. Its window rules match on the
    // property use_yarv_title being "true"; Qt does not reapply a sheet when a property changes,
    // so set it before the window is styled.
    return QString::fromLatin1(kLightStyle);
}
