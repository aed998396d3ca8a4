// The core library's logging category, and the one for warnings that name no component.
#pragma once
#include <QLoggingCategory>

namespace qolt {

// One logging category per component, each declared in its own library (corvid.graphics in
// qolt_graphics, corvid.addin in the add-in, ...), so that a person can turn on what they need
// (QT_LOGGING_RULES="corvid.channel.debug=true", say). Warnings and information are on by
// default, debug messages off.
Q_DECLARE_LOGGING_CATEGORY(lcCore)  // corvid.core: core types, diagnostics, services
Q_DECLARE_LOGGING_CATEGORY(lcDebug) // corvid.debug: a warning of no component

} // namespace qolt
