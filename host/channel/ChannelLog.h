// The channel's logging category, corvid.channel (defined by the build, see its CMakeLists.txt).
#pragma once
#include <QLoggingCategory>

namespace qolt {
// Debug messages trace every message sent and received; warnings are the channel's debug
// warnings.
Q_DECLARE_LOGGING_CATEGORY(lcChannel)
} // namespace qolt
