// The core library's logging category, and the one for warnings that name no component.
#include "diagnostics/LogCategories.h"

namespace qolt {

Q_LOGGING_CATEGORY(lcCore, "corvid.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDebug, "corvid.debug", QtInfoMsg)

} // namespace qolt
