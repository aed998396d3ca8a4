// qolt::ICommandManager: the registered commands, their states and their runs.
#include "qolt/ICommandManager.h"
#include "cv/CmdStatusUtils.h"
#include "core/ObserverList.h"

#include <algorithm>
#include <map>

namespace qolt {

namespace {
class CommandManager final : public ICommandManager {
public:
    // The first registration of an id wins; a null command, an empty id or a duplicate is refused.
    bool AddCommand(const std::wstring& moduleName, OwnerPtr<ICommand> command) override
    {
        if (!command || command->GetCommandId().empty())
            return false;
        // Copied because the command is moved into its entry below while the id is still needed.
        const std::wstring id = command->GetCommandId();
        if (m_commands.count(id))
            return false;
        m_order.push_back(id);
        m_commands.emplace(id, Entry{moduleName, std::move(command)});
        return true;
    }

    bool RemoveCommand(const std::wstring& commandId) override
    {
        auto it = m_commands.find(commandId);
        if (it == m_commands.end())
            return false;
        // Take the command out before destroying it, so that a destructor that looks the
        // manager up again sees a consistent state.
        OwnerPtr<ICommand> doomed = std::move(it->second.command);
        m_commands.erase(it);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), commandId), m_order.end());
        return true;
    }

    // The manager keeps ownership, so the pointer is good only until the command is removed.
    ICommand* GetCommand(const std::wstring& commandId) const override
    {
        auto it = m_commands.find(commandId);
        return it == m_commands.end() ? nullptr : it->second.command.get();
    }

    std::vector<std::wstring> GetCommandIds(const std::wstring& moduleName) const override
    {
        std::vector<std::wstring> ids;
        // at() relies on each listed id also being a key of the map. An empty module name selects
        // the commands of all modules.
        for (const auto& id : m_order)
            if (moduleName.empty() || m_commands.at(id).module == moduleName)
                ids.push_back(id);
        return ids;
    }

    std::wstring GetModuleOfCommand(const std::wstring& commandId) const override
    {
        auto it = m_commands.find(commandId);
        return it == m_commands.end() ? std::wstring() : it->second.module;
    }

    bool ExecuteCommand(const std::wstring& commandId, const CommandParameters& parameters) override
    {
        ICommand* command = GetCommand(commandId);
        if (!command || !command->IsEnabled()) {
            m_executeObservers.Notify({commandId, ExecutePhase::Refused, false});
            return false;
        }
        m_executeObservers.Notify({commandId, ExecutePhase::Begin, false});
        if (m_beforeExecute)
            m_beforeExecute(*command);
        OwnerPtr<IAction> action = command->ExecuteCommand(parameters);
        const bool actionReturned = action != nullptr;
        if (action && m_actionRunner)
            m_actionRunner(std::move(action));
        m_executeObservers.Notify({commandId, ExecutePhase::End, actionReturned});
        return true;
    }

    void SetActionRunner(ActionRunner runner) override { m_actionRunner = std::move(runner); }
    void SetBeforeExecuteHook(BeforeExecuteHook hook) override { m_beforeExecute = std::move(hook); }
    int AddExecuteObserver(ExecuteObserver observer) override { return m_executeObservers.Add(std::move(observer)); }
    void RemoveExecuteObserver(int handle) override { m_executeObservers.Remove(handle); }

private:
    struct Entry {
        std::wstring module;
        OwnerPtr<ICommand> command;
    };
    std::map<std::wstring, Entry> m_commands;
    std::vector<std::wstring> m_order;
    ActionRunner m_actionRunner;
    BeforeExecuteHook m_beforeExecute;
    ObserverList<const ExecuteEvent&> m_executeObservers;
};
} // namespace

ICommandManager* ICommandManager::Get()
{
    // Never destroyed: add-ins remove their commands from their own exit handlers, which may run
    // after this library's static objects are gone.
    static CommandManager* manager = new CommandManager;
    return manager;
}

} // namespace qolt

namespace cv {

namespace {
std::function<bool()>& provider()
{
    static std::function<bool()> p;
    return p;
}
} // namespace

bool CmdStatusUtils::IsInProjectEnvironment()
{
    // Until a provider is set the answer is false; calling an empty std::function would throw.
    return provider() ? provider()() : false;
}

void CmdStatusUtils::SetProjectEnvironmentProvider(std::function<bool()> p)
{
    provider() = std::move(p);
}

} // namespace cv
