// How long the in-place edit conversation waits for the project, and lingers after the end.
#pragma once
#include <QtGlobal>

namespace cv {

// How long the project may take to answer a view request.
constexpr int kViewAnswerMs = 15000;
// After the edit ended, an editor started for it keeps answering this long before it ends, so
// that the project reads the last message before it can see the editor gone.
constexpr int kLingerMs = 5000;
// How long the project may take to answer a finish: it loads the family first.
constexpr int kFinishAnswerMs = 20000;
// The project checks on the editor every 500 ms; this long without a check means it stopped.
constexpr int kWatchCheckMs = 1000;
constexpr qint64 kProjectSilentMs = 3000;

} // namespace cv
