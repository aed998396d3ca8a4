// qolt::IUiManager: the host's UI shell and its main window.
#include "qolt/IUiManager.h"

#include "cv/WrenUiUtils.h"

namespace qolt {

namespace {
class UiManager final : public IUiManager {
public:
    IMainWindow* GetMainWindow() const override { return m_pMainWindow; }
    void SetMainWindow(IMainWindow* mainWindow) override { m_pMainWindow = mainWindow; }

private:
    // Not owned: the window must outlive its registration here or be replaced by null first.
    IMainWindow* m_pMainWindow = nullptr;
};
} // namespace

IUiManager* IUiManager::Get()
{
    static UiManager manager;
    return &manager;
}

} // namespace qolt

QWidget* cv::WrenUiUtils::GetWrenMainWindow()
{
    qolt::IMainWindow* window = qolt::IUiManager::Get()->GetMainWindow();
    return window ? window->GetQWidget() : nullptr;
}
