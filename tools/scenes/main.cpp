// corvid-scenes <output folder> <source folder> [<suffix>]: the family editor with a sample
// family, the question a load asks when the project has a family of that name, and the project
// window asking for an insertion point, as pictures (PNG, their names end with the suffix: "-en"
// for the English ones). Meant for the offscreen platform; the Chinese texts need a CJK font
// (fonts-wqy-microhei).
#include "EditorMainWindow.h"
#include "FamilySession.h"

#include "cv/CvActionBase.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/IPickPointAction.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/IModelView.h"
#include "qolt/TranslatorManager.h"
#include "qolt/UiCommonDialog.h"
#include "ui/Canvas.h"
#include "ui/MainWindow.h"
#include "ui/UiText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// Lets layouts and paints settle: the picture shows what a person would see.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

bool save(QWidget* widget, const QString& path)
{
    settle();
    if (!widget->grab().save(path)) {
        std::fprintf(stderr, "corvid-scenes: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("wrote %s\n", qPrintable(path));
    return true;
}

// Asks for a point as the in-place creation does: its prompt, the host's pick as its child.
class PointForPicture final : public cv::CvActionBase {
public:
    void InitAction(qolt::IUiView*) override
    {
        SetPromptMessage(qolt::TranslatorManager::Get()->Translate(L"TqUiInplaceEdit", L"请指定构件插入点"));
        qolt::PickPointExchangeData data(&m_point, &m_cancelled, &m_points, &m_snap, nullptr, 0, false, 1);
        StartChildAction(qolt::IPickPointAction::Create(data, nullptr, 0, false, nullptr));
    }

private:
    qolt::Vector3d m_point;
    bool m_cancelled = false;
    std::vector<qolt::Vector3d> m_points;
    qolt::OwnerPtr<qolt::ISnap> m_snap;
};

// The sample building's ground-floor plan while a point is asked for: the cursor on the top of
// the column that waits for the demo's cap, snapped to its corner, the coordinates being typed.
bool pickScene(const QString& out, const QString& source, const QString& suffix)
{
    qolt::UiCommonDialog::SetHeadless(true);
    bool ok = false;
    {
        qolt::MainWindow window;
        window.resize(1200, 800);
        window.show();
        QString error;
        qolt::IUiDocument* project = window.OpenProject(source + QStringLiteral("/samples/sample-project.cvproj"), &error);
        if (!project) {
            std::fprintf(stderr, "corvid-scenes: %s\n", qPrintable(error));
            return false;
        }
        for (qolt::IUiView* view : project->GetAllUiViews())
            if (view->GetModelView() && view->GetModelView()->GetName() == L"1F平面")
                qolt::IUiDocumentViewManager::Get()->ActivateUiView(view);
        settle();
        qolt::IActionManager::Get()->StartAction(qolt::NewOwner<PointForPicture>(), true);
        auto* canvas = dynamic_cast<qolt::Canvas*>(qolt::IUiDocumentViewManager::Get()->GetCurrentUiView()->GetCanvas());
        const QPoint at = canvas->PixelOf(qolt::Vector3d(12.25, 6.25, 2.6)) + QPoint(2, 1);
        QMouseEvent move(QEvent::MouseMove, at, canvas->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
        window.GetCoordinateField()->setText(QStringLiteral("12, 6, 2.6"));
        ok = save(&window, out + QStringLiteral("/pick-point") + suffix + QStringLiteral(".png"));
        qolt::IActionManager::Get()->CancelAllActions();
        qolt::IUiDocumentViewManager::Get()->CloseAllUiDocuments();
    }
    qolt::IApplication::Get()->CloseAllDocuments();
    return ok;
}

bool editorScene(const QString& out, const QString& source, const QString& suffix)
{
    // A copy: the scene changes a value and must not touch the sample.
    const QString work = QDir(out).absoluteFilePath(QStringLiteral(".scenes"));
    QDir().mkpath(work);
    const QString family = work + QStringLiteral("/柱帽1.cvfam");
    QFile::remove(family);
    if (!QFile::copy(source + QStringLiteral("/samples/families/柱帽1.cvfam"), family)) {
        std::fprintf(stderr, "corvid-scenes: cannot copy the sample family\n");
        return false;
    }
    cv::FamilySession session;
    cv::EditorMainWindow window(&session);
    window.resize(1000, 600);
    window.show();
    QString error;
    if (!session.Open(family, &error)) {
        std::fprintf(stderr, "corvid-scenes: %s\n", qPrintable(error));
        return false;
    }
    session.AddType(QStringLiteral("加高型"), &error);
    window.ShowNotice(QStringLiteral("已打开 柱帽1.cvfam"));
    const bool ok = save(&window, out + QStringLiteral("/family-editor") + suffix + QStringLiteral(".png"));
    QDir(work).removeRecursively();
    return ok;
}

bool questionScene(const QString& out, const QString& suffix)
{
    // The box is modal: picture it once it shows, then answer it as Esc would.
    bool ok = false;
    QTimer::singleShot(200, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ok = save(box, out + QStringLiteral("/overwrite-question") + suffix + QStringLiteral(".png"));
            box->close();
        }
    });
    qolt::UiCommonDialog::SetHeadless(false);
    const auto tr = [](const wchar_t* text) { return qolt::TranslatorManager::Get()->Translate(L"TqUiInplaceEdit", text); };
    std::wstring detail = tr(L"族：%1\n项目：%2");
    detail.replace(detail.find(L"%1"), 2, L"柱帽1");
    detail.replace(detail.find(L"%2"), 2, L"sample-project.cvproj");
    qolt::UiCommonDialog::ShowMessageBox(tr(L"载入构件"), tr(L"构件已被载入，是否覆盖？"), 14, detail);
    qolt::UiCommonDialog::SetHeadless(true);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qolt::InstallQtTranslations();
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvid-scenes <output folder> <source folder> [<suffix>]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString source = QString::fromLocal8Bit(argv[2]);
    const QString suffix = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    QDir().mkpath(out);
    const bool editor = editorScene(out, source, suffix);
    const bool question = questionScene(out, suffix);
    const bool pick = pickScene(out, source, suffix);
    return editor && question && pick ? 0 : 1;
}
