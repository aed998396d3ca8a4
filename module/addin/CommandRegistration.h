// Registering the module's commands with the host, and removing them at unload.
#pragma once
#include "qolt/ICommandManager.h"

#include <string>

namespace cv {

// Creates a command of class TCommand, hands it to the command manager under the module name
// and returns its id. Runs during the library's static initialisation.
template <typename TCommand>
std::wstring RegisterCommandInModule(const wchar_t* moduleName)
{
    qolt::OwnerPtr<qolt::ICommand> opCommand(new TCommand());
    std::wstring commandId = opCommand->GetCommandId();
    qolt::ICommandManager::Get()->AddCommand(moduleName, std::move(opCommand));
    return commandId;
}

// Keeps the id of one registered command for the library's lifetime; its destruction at unload
// (static objects die in the reverse order of their construction) removes the command again.
class CommandRegistration {
public:
    explicit CommandRegistration(std::wstring commandId) : m_commandId(std::move(commandId)) {}
    ~CommandRegistration()
    {
        if (qolt::ICommandManager* pCommandManager = qolt::ICommandManager::Get())
            pCommandManager->RemoveCommand(m_commandId);
    }
    CommandRegistration(const CommandRegistration&) = delete;
    CommandRegistration& operator=(const CommandRegistration&) = delete;

    const std::wstring& GetCommandId() const { return m_commandId; }

private:
    std::wstring m_commandId;
};

} // namespace cv

// One registration per command; all of them stand in CvUiInplaceEditCommands.cpp, in the order
// the commands are registered.
#define CV_REGISTER_COMMAND(Variable, CommandClass) \
    static const ::cv::CommandRegistration Variable(::cv::RegisterCommandInModule<CommandClass>(CV_UI_INPLACE_EDIT_MODULE_NAME))
