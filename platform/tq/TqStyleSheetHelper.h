// TqStyleSheetHelper: the style sheet of the application's own dialogs.
#pragma once
#include <QString>

// The style sheet of the application's own dialogs (frameless windows with a TqTitleBar, whose
// top-level widget carries the dynamic property "use_yarv_title"). GUI thread only.
class TqStyleSheetHelper {
public:
    // Null until a QApplication exists.
    static TqStyleSheetHelper* Instance();

    // The style sheet text of the current theme.
    QString GetCurrentStyleData() const;

private:
    TqStyleSheetHelper() = default;
};
