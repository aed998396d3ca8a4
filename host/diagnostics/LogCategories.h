#pragma once
#include <QLoggingCategory>

namespace qolt {

// One logging category per component, so that a person can turn on what they need
// (QT_LOGGING_RULES="corvid.channel.debug=true", say). Warnings and information are on by
// default, debug messages off.
Q_DECLARE_LOGGING_CATEGORY(lcCore)      // corvid.core: core types, diagnostics, services
Q_DECLARE_LOGGING_CATEGORY(lcGraphics)  // corvid.graphics
Q_DECLARE_LOGGING_CATEGORY(lcMessages)  // corvid.messages
Q_DECLARE_LOGGING_CATEGORY(lcChannel)   // corvid.channel
Q_DECLARE_LOGGING_CATEGORY(lcModel)     // corvid.model
Q_DECLARE_LOGGING_CATEGORY(lcUi)        // corvid.ui
Q_DECLARE_LOGGING_CATEGORY(lcWin32)     // corvid.win32
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // corvid.app: the host application
Q_DECLARE_LOGGING_CATEGORY(lcEditor)    // corvid.editor: the family editor
Q_DECLARE_LOGGING_CATEGORY(lcAddin)     // corvid.addin: add-ins
Q_DECLARE_LOGGING_CATEGORY(lcDebug)     // corvid.debug: a source of no component above

// The category of the component a source file belongs to, by its path (host/<folder>/,
// host/app/, editor/, module/); lcDebug for any other.
const QLoggingCategory& LogCategoryOfSource(const char* file);

} // namespace qolt
