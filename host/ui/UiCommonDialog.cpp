// qolt::UiCommonDialog: message boxes, real or answered by a script.
#include "qolt/UiCommonDialog.h"

#include "core/ObserverList.h"
#include "UiText.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>

#include <deque>
#include <map>

namespace qolt {

namespace {
struct DialogState {
    std::deque<UiCommonDialog::ButtonType> scripted;
    int headless = -1; // -1: decide from the running application
    ObserverList<const UiCommonDialog::Record&> observers;
};
DialogState& state()
{
    static DialogState s;
    return s;
}

using BT = UiCommonDialog::ButtonType;

BT defaultAnswer(int buttons)
{
    if (buttons & int(BT::No))
        return BT::No;
    if (buttons & int(BT::Cancel))
        return BT::Cancel;
    if (buttons & int(BT::Ok))
        return BT::Ok;
    return BT::Invalid;
}

BT askWithWidgets(const UiCommonDialog::Record& r, int icon, int width, int height)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromStdWString(r.title));
    box.setText(QString::fromStdWString(r.text));
    if (!r.detail.empty())
        box.setInformativeText(QString::fromStdWString(r.detail));
    switch (icon) {
    case 1: box.setIcon(QMessageBox::Information); break;
    case 2: box.setIcon(QMessageBox::Question); break;
    case 3: box.setIcon(QMessageBox::Critical); break;
    case 4: box.setIcon(QMessageBox::Warning); break;
    default: break;
    }
    if (width > 0 && height > 0)
        box.setMinimumSize(width, height);
    std::map<QAbstractButton*, BT> answers;
    auto add = [&](BT type, const char* text, QMessageBox::ButtonRole role) {
        if (r.buttons & int(type))
            answers[box.addButton(UiText(text), role)] = type;
    };
    // The overwrite question (set 14) names what its answers do; other questions say yes or no.
    const bool overwriteQuestion = r.buttons == 14;
    add(BT::Ok, "确定", QMessageBox::AcceptRole);
    add(BT::Yes, overwriteQuestion ? "覆盖" : "是", QMessageBox::YesRole);
    add(BT::No, overwriteQuestion ? "不载入" : "否", QMessageBox::RejectRole);
    add(BT::KeepBoth, "保留两者", QMessageBox::AcceptRole);
    add(BT::Cancel, "取消", QMessageBox::RejectRole);
    if (answers.empty())
        answers[box.addButton(UiText("确定"), QMessageBox::AcceptRole)] = BT::Ok;
    box.exec();
    auto it = answers.find(box.clickedButton());
    // Esc or closing the window: the box's default, which never changes anything.
    return it == answers.end() ? defaultAnswer(r.buttons) : it->second;
}

BT show(UiCommonDialog::Record r, int icon, int width, int height)
{
    DialogState& s = state();
    r.icon = icon;
    if (!s.scripted.empty()) {
        r.answer = s.scripted.front();
        r.scripted = true;
        s.scripted.pop_front();
    } else if (UiCommonDialog::IsHeadless()) {
        r.answer = defaultAnswer(r.buttons);
    } else {
        r.answer = askWithWidgets(r, icon, width, height);
    }
    s.observers.Notify(r);
    return r.answer;
}
} // namespace

UiCommonDialog::ButtonType UiCommonDialog::ShowMessageBox(const std::wstring& title, const std::wstring& text,
                                                          int buttons)
{
    return show(Record{title, text, buttons, false}, buttons == 14 ? 2 : 1, 0, 0);
}

UiCommonDialog::ButtonType UiCommonDialog::ShowMessageBox(const std::wstring& title, const std::wstring& text,
                                                          int buttons, const std::wstring& detail)
{
    Record r{title, text, buttons, false};
    r.detail = detail;
    return show(std::move(r), buttons == 14 ? 2 : 1, 0, 0);
}

UiCommonDialog::ButtonType UiCommonDialog::ShowErrorBox(const std::wstring& title, const std::wstring& text)
{
    return show(Record{title, text, 1, false}, 3, 0, 0);
}

UiCommonDialog::ButtonType UiCommonDialog::ShowMiniMessageBox(const std::wstring& title, const std::wstring& text,
                                                              int buttons, int icon, int width, int height)
{
    return show(Record{title, text, buttons, true}, icon, width, height);
}

void UiCommonDialog::PushScriptedAnswer(ButtonType answer)
{
    state().scripted.push_back(answer);
}

void UiCommonDialog::ClearScriptedAnswers()
{
    state().scripted.clear();
}

void UiCommonDialog::SetHeadless(bool headless)
{
    state().headless = headless ? 1 : 0;
}

bool UiCommonDialog::IsHeadless()
{
    if (state().headless >= 0)
        return state().headless == 1;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

int UiCommonDialog::AddObserver(std::function<void(const Record&)> observer)
{
    return state().observers.Add(std::move(observer));
}

void UiCommonDialog::RemoveObserver(int handle)
{
    state().observers.Remove(handle);
}

} // namespace qolt
