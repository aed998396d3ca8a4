// qolt::ICommand and qolt::CommandBase: user commands.
#pragma once
#include "qolt/CommandParameters.h"
#include "qolt/IAction.h"
#include "qolt/OwnerPtr.h"
#include <string>

namespace qolt {

// A user command. The slot order of the virtual operations is part of the contract.
class ICommand {
public:
    virtual ~ICommand() = default;
    virtual const std::wstring& GetCommandId() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual bool IsVisible() const = 0;
    // Runs the command; an empty action means the work is done.
    virtual OwnerPtr<IAction> ExecuteCommand(const CommandParameters& parameters) = 0;
    virtual bool HasCommandData() const = 0;
    virtual bool ShouldPopExistingActionsBeforeExecution() const = 0;
    virtual bool ShouldClearSelectionBeforeExecution() const = 0;
    virtual bool ShouldClearNotificationMessagesBeforeExecution() const = 0;
    virtual bool ShouldEnableTransactionBackupBeforeExecution() const = 0;
};

// Defaults of the platform: enabled, visible, pops running actions, keeps the selection.
class CommandBase : public ICommand {
public:
    explicit CommandBase(const std::wstring& commandId) : m_commandId(commandId) {}

    const std::wstring& GetCommandId() const override { return m_commandId; }
    bool IsEnabled() const override { return true; }
    bool IsVisible() const override { return true; }
    bool HasCommandData() const override { return false; }
    bool ShouldPopExistingActionsBeforeExecution() const override { return true; }
    bool ShouldClearSelectionBeforeExecution() const override { return false; }
    bool ShouldClearNotificationMessagesBeforeExecution() const override { return true; }
    bool ShouldEnableTransactionBackupBeforeExecution() const override { return false; }

private:
    std::wstring m_commandId;
};

} // namespace qolt
