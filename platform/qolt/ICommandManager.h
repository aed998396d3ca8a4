// qolt::ICommandManager: the registered commands, by id and module.
#pragma once
#include "qolt/ICommand.h"
#include <functional>
#include <string>
#include <vector>

namespace qolt {

// Owns every registered command, keyed by id and grouped by module.
// Thread: GUI thread only.
class ICommandManager {
public:
    virtual ~ICommandManager() = default;

    static ICommandManager* Get();

    // Takes the command. False (and the command is destroyed) if the id is taken or empty.
    virtual bool AddCommand(const std::wstring& moduleName, OwnerPtr<ICommand> command) = 0;
    // Removes and destroys the command; false if the id is unknown.
    virtual bool RemoveCommand(const std::wstring& commandId) = 0;
    // Null if unknown. The command stays owned by the manager.
    virtual ICommand* GetCommand(const std::wstring& commandId) const = 0;
    // Ids in registration order; with a module name only that module's.
    virtual std::vector<std::wstring> GetCommandIds(const std::wstring& moduleName = std::wstring()) const = 0;
    virtual std::wstring GetModuleOfCommand(const std::wstring& commandId) const = 0;

    // Runs an enabled command and hands its action, if any, to the action runner (see
    // SetActionRunner). False if the id is unknown or the command is disabled.
    virtual bool ExecuteCommand(const std::wstring& commandId, const CommandParameters& parameters) = 0;

    // The host's UI installs who runs returned actions and clears the selection; without a
    // runner a returned action is destroyed at once.
    using ActionRunner = std::function<void(OwnerPtr<IAction>)>;
    virtual void SetActionRunner(ActionRunner runner) = 0;
    using BeforeExecuteHook = std::function<void(ICommand&)>;
    virtual void SetBeforeExecuteHook(BeforeExecuteHook hook) = 0;

    // Observers of every ExecuteCommand, for the host's outcome reporting: Refused (unknown or
    // disabled: nothing ran), Begin (before the command's ExecuteCommand) and End (after it, and
    // after a returned action was handed on; actionReturned tells whether there was one). An
    // observer may add or remove observers while it runs.
    enum class ExecutePhase { Refused, Begin, End };
    struct ExecuteEvent {
        std::wstring commandId;
        ExecutePhase phase = ExecutePhase::Begin;
        bool actionReturned = false;
    };
    using ExecuteObserver = std::function<void(const ExecuteEvent&)>;
    virtual int AddExecuteObserver(ExecuteObserver observer) = 0;
    virtual void RemoveExecuteObserver(int handle) = 0;
};

} // namespace qolt
