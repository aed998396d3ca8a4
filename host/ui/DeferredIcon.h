// Icons read from their files when first drawn, not when made.
#pragma once
#include <QIcon>
#include <QString>

namespace qolt {

// The icon of the file at path (a resource or a file on disk), read when it is first drawn or
// asked about (its sizes, whether it is null), not now: building a window's actions then reads
// no image file and loads no icon engine or image plugin, and a run that draws nothing never
// does. GUI thread only, as every icon.
QIcon DeferredIcon(const QString& path);

// Makes the application's style give its standard icons the same way, so that a menu bar, a
// dock or a message box builds without reading image files. Call once, right after the
// QApplication is made and before any widget: the style stays the one Qt chose, with only the
// moment its standard icons are read changed.
void DeferStandardIcons();

} // namespace qolt
