#include "ScriptRunner.h"

#include "Output.h"
#include "TransactionWatcher.h"
#include "qolt/DocumentPathUtils.h"
#include "qolt/IActionManager.h"
#include "qolt/IApplication.h"
#include "qolt/ICamera.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/ICommandManager.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IGraphicsNodeReference.h"
#include "qolt/IJournalClient.h"
#include "qolt/IModelView.h"
#include "qolt/IPickPointAction.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "qolt/UiCommonDialog.h"
#include "ui/Canvas.h"
#include "ui/MainWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QSpinBox>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cmath>

namespace corvid {

namespace {
constexpr int kDefaultTimeoutMs = 30000;

void out(const QString& line)
{
    Output::Get().Line(line);
}

QString documentName(const qolt::IDocument* document)
{
    return QString::fromStdWString(qolt::DocumentPathUtils::GetProjectFileName(document));
}

bool parseInt(const QString& text, int* value)
{
    bool ok = false;
    *value = text.toInt(&ok);
    return ok;
}

bool parseDouble(const QString& text, double* value)
{
    bool ok = false;
    *value = text.toDouble(&ok);
    return ok && std::isfinite(*value);
}

int keyOf(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("esc") || n == QLatin1String("escape"))
        return Qt::Key_Escape;
    if (n == QLatin1String("enter") || n == QLatin1String("return"))
        return Qt::Key_Return;
    if (n == QLatin1String("delete"))
        return Qt::Key_Delete;
    return 0;
}
} // namespace

ScriptRunner::ScriptRunner(qolt::MainWindow* window, TransactionWatcher* watcher) : m_window(window), m_watcher(watcher)
{
    qApp->installEventFilter(this);
}

ScriptRunner::~ScriptRunner()
{
    qApp->removeEventFilter(this);
}

QStringList ScriptRunner::Tokenize(const QString& line, QString* error)
{
    QStringList words;
    QString word;
    bool inWord = false, quoted = false;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < line.size() &&
                (line[i + 1] == QLatin1Char('"') || line[i + 1] == QLatin1Char('\\'))) {
                word += line[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else {
                word += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted) {
        if (error)
            *error = QStringLiteral("unterminated quote");
        return {};
    }
    if (inWord)
        words << word;
    return words;
}

int ScriptRunner::RunFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        out(QStringLiteral("error script: cannot read %1: %2").arg(path, file.errorString()));
        return 1;
    }
    QTextStream in(&file);
    in.setCodec("UTF-8");
    QStringList lines;
    while (!in.atEnd())
        lines << in.readLine();
    return RunLines(lines, QFileInfo(path).absolutePath());
}

int ScriptRunner::RunLines(const QStringList& lines, const QString& baseFolder)
{
    m_baseFolder = baseFolder;
    for (int i = 0; i < lines.size() && !m_quit; ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QString error;
        const QStringList words = Tokenize(line, &error);
        out(QStringLiteral("step %1 %2").arg(i + 1).arg(line));
        bool ok = error.isEmpty() && !words.isEmpty() && step(words, &error);
        if (m_watcher)
            m_watcher->Check();
        if (!ok) {
            out(QStringLiteral("error step %1: %2").arg(i + 1).arg(error.isEmpty() ? QStringLiteral("failed") : error));
            return 1;
        }
    }
    return m_exitCode;
}

QString ScriptRunner::resolvePath(const QString& path) const
{
    const QFileInfo info(path);
    if (info.isAbsolute() || info.exists())
        return info.absoluteFilePath();
    const QString beside = QDir(m_baseFolder).absoluteFilePath(path);
    if (QFileInfo::exists(beside))
        return beside;
    const QByteArray source = qgetenv("CORVID_SOURCE_DIR");
    if (!source.isEmpty()) {
        const QString inSource = QDir(QString::fromLocal8Bit(source)).absoluteFilePath(path);
        if (QFileInfo::exists(inSource))
            return inSource;
    }
    return info.absoluteFilePath();
}

qolt::Canvas* ScriptRunner::currentCanvas(QString* error) const
{
    qolt::IUiView* view = qolt::IUiDocumentViewManager::Get()->GetCurrentUiView();
    auto* canvas = view ? dynamic_cast<qolt::Canvas*>(view->GetCanvas()) : nullptr;
    if (!canvas && error)
        *error = QStringLiteral("no current view");
    return canvas;
}

bool ScriptRunner::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        if (m_watcher)
            m_watcher->Check();
    }
    return true;
}

bool ScriptRunner::step(const QStringList& w, QString* error)
{
    const QString verb = w[0].toLower();
    qolt::IUiDocumentViewManager* views = qolt::IUiDocumentViewManager::Get();
    qolt::IUiDocument* uiDocument = views->GetCurrentUiDocument();
    qolt::IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    auto needDocument = [&] {
        if (!document)
            *error = QStringLiteral("no project is open");
        return document != nullptr;
    };

    if (verb == QLatin1String("open") && w.size() == 2) {
        QString openError;
        qolt::IUiDocument* opened = m_window->OpenProject(resolvePath(w[1]), &openError);
        if (!opened) {
            *error = QStringLiteral("open %1: %2").arg(w[1], openError);
            return false;
        }
        out(QStringLiteral("opened %1 doc=%2").arg(documentName(opened->GetDbDocument())).arg(opened->GetId()));
        return true;
    }
    if (verb == QLatin1String("switch") && w.size() == 2) {
        const auto all = views->GetAllUiDocuments();
        int index = 0;
        qolt::IUiDocument* target = nullptr;
        if (parseInt(w[1], &index) && index >= 1 && index <= int(all.size()))
            target = all[index - 1];
        for (qolt::IUiDocument* d : all)
            if (!target && documentName(d->GetDbDocument()) == w[1])
                target = d;
        if (!target || !views->SwitchCurrentUiDocument(target->GetId(), -1)) {
            *error = QStringLiteral("no open project %1").arg(w[1]);
            return false;
        }
        out(QStringLiteral("current %1").arg(documentName(target->GetDbDocument())));
        return true;
    }
    if (verb == QLatin1String("view") && w.size() >= 2) {
        if (!needDocument())
            return false;
        const QString name = w.mid(1).join(QLatin1Char(' '));
        for (qolt::IModelView* v : qolt::IModelView::GetAllModelViews(document))
            if (v && QString::fromStdWString(v->GetName()) == name) {
                views->OpenUiView(uiDocument, v->GetElementId());
                out(QStringLiteral("view %1").arg(name));
                return true;
            }
        *error = QStringLiteral("no view named %1").arg(name);
        return false;
    }
    if (verb == QLatin1String("select") && w.size() >= 2) {
        if (!needDocument())
            return false;
        qolt::GraphicsNodeReferenceOwnerPtrSet set;
        if (w[1] != QLatin1String("none")) {
            for (int i = 1; i < w.size(); ++i) {
                bool ok = false;
                const qlonglong id = w[i].toLongLong(&ok);
                if (!ok || !document->GetElement(qolt::ElementId(id))) {
                    *error = QStringLiteral("no element %1").arg(w[i]);
                    return false;
                }
                set.insert(qolt::IGraphicsNodeReference::Create(qolt::ElementId(id), qolt::GraphicsNodeId(-1), 0));
            }
        }
        qolt::ISelection::Get()->ReplaceAll(document, set);
        return true;
    }
    if (verb == QLatin1String("click") && w.size() == 2) {
        qolt::Canvas* canvas = currentCanvas(error);
        bool ok = false;
        const qlonglong id = w[1].toLongLong(&ok);
        if (!canvas || !ok)
            return canvas ? (*error = QStringLiteral("bad element id %1").arg(w[1]), false) : false;
        const QPoint pixel = canvas->PixelOfElement(qolt::ElementId(id));
        if (pixel.x() < 0 || !canvas->rect().contains(pixel)) {
            *error = QStringLiteral("element %1 is not drawn in the current view").arg(w[1]);
            return false;
        }
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, pixel);
        return true;
    }
    if (verb == QLatin1String("click-at") && (w.size() == 3 || w.size() == 4)) {
        qolt::Canvas* canvas = currentCanvas(error);
        double v[3] = {0, 0, 0};
        for (int i = 1; i < w.size(); ++i)
            if (!parseDouble(w[i], &v[i - 1])) {
                *error = QStringLiteral("bad coordinate %1").arg(w[i]);
                return false;
            }
        if (!canvas)
            return false;
        QTest::mouseClick(canvas, Qt::LeftButton, Qt::NoModifier, canvas->PixelOf(qolt::Vector3d(v[0], v[1], v[2])));
        return true;
    }
    if (verb == QLatin1String("key") && w.size() == 2) {
        qolt::Canvas* canvas = currentCanvas(error);
        const int key = keyOf(w[1]);
        if (!canvas)
            return false;
        if (!key) {
            *error = QStringLiteral("unknown key %1").arg(w[1]);
            return false;
        }
        QTest::keyClick(canvas, Qt::Key(key));
        return true;
    }
    if (verb == QLatin1String("input") && w.size() >= 2) {
        const std::wstring text = w.mid(1).join(QLatin1Char(' ')).toStdWString();
        if (!qolt::IActionManager::Get()->OnReceiveViewInputData(views->GetCurrentUiView(), text)) {
            *error = QStringLiteral("no running action took the input");
            return false;
        }
        return true;
    }
    if (verb == QLatin1String("pick") && w.size() == 4) {
        double v[3];
        for (int i = 0; i < 3; ++i)
            if (!parseDouble(w[i + 1], &v[i])) {
                *error = QStringLiteral("bad coordinate %1").arg(w[i + 1]);
                return false;
            }
        qolt::IPickPointAction::PushScriptedPick(qolt::Vector3d(v[0], v[1], v[2]));
        return true;
    }
    if (verb == QLatin1String("pick-cancel") && w.size() == 1) {
        qolt::IPickPointAction::PushScriptedCancel();
        return true;
    }
    if (verb == QLatin1String("answer") && w.size() == 2) {
        int answer = 0;
        if (!parseInt(w[1], &answer)) {
            *error = QStringLiteral("bad answer %1").arg(w[1]);
            return false;
        }
        qolt::UiCommonDialog::PushScriptedAnswer(qolt::UiCommonDialog::ButtonType(answer));
        return true;
    }
    if (verb == QLatin1String("dialog") && w.size() >= 2) {
        const QString what = w[1].toLower();
        if ((what == QLatin1String("set") || what == QLatin1String("choose")) && w.size() >= 4) {
            m_pendingDialog.push_back({what, w[2], w.mid(3).join(QLatin1Char(' '))});
            return true;
        }
        if (what == QLatin1String("click") && w.size() == 3) {
            m_pendingDialog.push_back({what, w[2], QString()});
            return true;
        }
        if ((what == QLatin1String("accept") || what == QLatin1String("reject")) && w.size() == 2) {
            m_pendingDialog.push_back({what, QString(), QString()});
            m_dialogAnswers.push_back(std::move(m_pendingDialog));
            m_pendingDialog.clear();
            return true;
        }
        *error = QStringLiteral("dialog takes set|choose <name> <text>, click <name>, accept or reject");
        return false;
    }
    if (verb == QLatin1String("run") && w.size() >= 2) {
        qolt::CommandParameters params;
        for (int i = 2; i < w.size(); ++i) {
            const int eq = w[i].indexOf(QLatin1Char('='));
            if (eq <= 0) {
                *error = QStringLiteral("parameter %1 is not Key=Value").arg(w[i]);
                return false;
            }
            params[w[i].left(eq).toStdWString()] = qolt::CommandParameterValue(w[i].mid(eq + 1).toStdWString());
        }
        const bool ran = qolt::ICommandManager::Get()->ExecuteCommand(w[1].toStdWString(), params);
        out(QStringLiteral("run %1 result=%2").arg(w[1]).arg(ran ? 1 : 0));
        m_window->RefreshAllViews();
        if (!ran)
            *error = QStringLiteral("command %1 is unknown or disabled").arg(w[1]);
        return ran;
    }
    if (verb == QLatin1String("wait") && w.size() == 2) {
        int ms = 0;
        if (!parseInt(w[1], &ms) || ms < 0) {
            *error = QStringLiteral("bad duration %1").arg(w[1]);
            return false;
        }
        QElapsedTimer timer;
        timer.start();
        waitFor([&] { return timer.elapsed() >= ms; }, ms + 1000);
        return true;
    }
    if (verb == QLatin1String("wait-log") && w.size() >= 2) {
        int timeout = kDefaultTimeoutMs;
        QStringList textWords = w.mid(1);
        if (textWords.size() > 1 && parseInt(textWords.last(), &timeout))
            textWords.removeLast();
        else
            timeout = kDefaultTimeoutMs;
        const QString text = textWords.join(QLatin1Char(' '));
        const QStringList& lines = Output::Get().Lines();
        int found = -1;
        const bool ok = waitFor(
            [&] {
                for (int i = m_logCursor; i < lines.size(); ++i)
                    if (lines[i].contains(text) && !lines[i].startsWith(QLatin1String("step "))) {
                        found = i;
                        return true;
                    }
                return false;
            },
            timeout);
        if (!ok) {
            *error = QStringLiteral("no line with \"%1\" within %2 ms").arg(text).arg(timeout);
            return false;
        }
        m_logCursor = found + 1;
        return true;
    }
    if (verb == QLatin1String("wait-until") && w.size() >= 2) {
        int timeout = kDefaultTimeoutMs;
        if (w.size() >= 3 && !parseInt(w[2], &timeout)) {
            *error = QStringLiteral("bad timeout %1").arg(w[2]);
            return false;
        }
        std::function<bool()> condition;
        const QString what = w[1].toLower();
        if (what == QLatin1String("idle"))
            condition = [] { return qolt::IActionManager::Get()->GetActionCount() == 0; };
        else if (what == QLatin1String("child-stopped"))
            condition = [] {
                qolt::IJournalClient* journal = qolt::IJournalClient::Get();
                return !journal || !journal->IsChildProcessRunning();
            };
        else if (what == QLatin1String("window-maximized"))
            condition = [this] { return m_window->isMaximized(); };
        else if (what == QLatin1String("window-minimized"))
            condition = [this] { return m_window->isMinimized(); };
        else if (what == QLatin1String("window-normal"))
            condition = [this] { return !m_window->isMinimized(); };
        else {
            *error = QStringLiteral("unknown condition %1").arg(w[1]);
            return false;
        }
        if (!waitFor(condition, timeout)) {
            *error = QStringLiteral("%1 did not hold within %2 ms").arg(w[1]).arg(timeout);
            return false;
        }
        return true;
    }
    if (verb == QLatin1String("undo") || verb == QLatin1String("redo")) {
        if (!needDocument())
            return false;
        const bool done = verb == QLatin1String("undo") ? m_window->Undo() : m_window->Redo();
        if (!done)
            *error = QStringLiteral("nothing to %1").arg(verb);
        return done;
    }
    if (verb == QLatin1String("save") && w.size() <= 2) {
        QString saveError;
        if (!m_window->SaveCurrentProject(w.size() == 2 ? resolvePath(w[1]) : QString(), &saveError)) {
            *error = QStringLiteral("save: %1").arg(saveError);
            return false;
        }
        out(QStringLiteral("saved %1").arg(QString::fromStdWString(document->GetFilePath())));
        return true;
    }
    if (verb == QLatin1String("close") && w.size() == 1) {
        if (!m_window->CloseCurrentProject()) {
            *error = QStringLiteral("no project is open");
            return false;
        }
        return true;
    }
    if (verb == QLatin1String("screenshot") && w.size() == 2) {
        const QString path = QDir(m_baseFolder).absoluteFilePath(w[1]);
        if (!m_window->grab().save(path)) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
        out(QStringLiteral("screenshot %1").arg(path));
        return true;
    }
    if (verb == QLatin1String("print") && w.size() >= 2)
        return print(w, error);
    if (verb == QLatin1String("quit") && w.size() <= 2) {
        int code = 0;
        if (w.size() == 2 && !parseInt(w[1], &code)) {
            *error = QStringLiteral("bad exit code %1").arg(w[1]);
            return false;
        }
        m_exitCode = code;
        m_quit = true;
        return true;
    }
    *error = QStringLiteral("unknown step or wrong number of words: %1").arg(w.join(QLatin1Char(' ')));
    return false;
}

bool ScriptRunner::print(const QStringList& w, QString* error)
{
    qolt::IUiDocumentViewManager* views = qolt::IUiDocumentViewManager::Get();
    qolt::IUiDocument* uiDocument = views->GetCurrentUiDocument();
    qolt::IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    const QString what = w[1].toLower();
    if (what == QLatin1String("documents")) {
        for (qolt::IUiDocument* d : views->GetAllUiDocuments())
            out(QStringLiteral("document %1 doc=%2 current=%3 modified=%4")
                    .arg(documentName(d->GetDbDocument()))
                    .arg(d->GetId())
                    .arg(d == uiDocument ? 1 : 0)
                    .arg(d->GetDbDocument()->IsModified() ? 1 : 0));
        return true;
    }
    if (!document) {
        *error = QStringLiteral("no project is open");
        return false;
    }
    auto categoryName = [&](const qolt::UniIdentity& uid) {
        qolt::ICategoryLibrary* library = qolt::ICategoryLibrary::Get(document);
        const qolt::ICategory* category = library ? library->GetCategory(uid) : nullptr;
        return category ? QString::fromStdWString(category->GetName()) : QStringLiteral("-");
    };
    auto elementLine = [&](const qolt::IElement* e) {
        const qolt::IElementBasicInformation* info = e->GetBasicInformation();
        return QStringLiteral("element %1 kind=%2 name=%3 category=%4")
            .arg(e->GetElementId().AsInt64())
            .arg(int(e->GetElementKind()))
            .arg(QString::fromStdWString(info->GetName()), categoryName(info->GetCategoryUid()));
    };
    if (what == QLatin1String("family") && w.size() >= 3) {
        const QString name = w.mid(2).join(QLatin1Char(' '));
        qolt::IFamily* family = qolt::IFamily::GetFamilyByName(document, name.toStdWString());
        if (!family) {
            out(QStringLiteral("family %1 missing").arg(name));
            return true;
        }
        QStringList types;
        for (qolt::IInstanceType* type : family->GetInstanceTypes())
            if (type)
                types << QString::fromStdWString(type->GetBasicInformation()->GetName());
        const qolt::IFamilyConfigElement* config =
            qolt::IFamilyConfigElement::GetFamilyConfigElementByName(document, name.toStdWString());
        out(QStringLiteral("family %1 id=%2 category=%3 types=%4 inplace=%5 file=%6")
                .arg(name)
                .arg(family->GetElementId().AsInt64())
                .arg(categoryName(family->GetBasicInformation()->GetCategoryUid()), types.join(QLatin1Char(',')))
                .arg(family->IsInplace() ? 1 : 0)
                .arg(config ? QString::fromStdWString(config->GetFamilyDocumentPath(document)) : QStringLiteral("-")));
        return true;
    }
    if (what == QLatin1String("families")) {
        for (qolt::IFamily* family : qolt::IFamily::GetAllFamilies(document))
            out(QStringLiteral("family %1 id=%2").arg(QString::fromStdWString(family->GetName())).arg(family->GetElementId().AsInt64()));
        return true;
    }
    if (what == QLatin1String("element") && w.size() == 3) {
        bool ok = false;
        const qlonglong id = w[2].toLongLong(&ok);
        const qolt::IElement* element = ok ? document->GetElement(qolt::ElementId(id)) : nullptr;
        out(element ? elementLine(element) : QStringLiteral("element %1 missing").arg(w[2]));
        return true;
    }
    if (what == QLatin1String("elements")) {
        for (const qolt::IElement* e : document->GetAllElements())
            out(elementLine(e));
        return true;
    }
    if (what == QLatin1String("selection")) {
        QStringList ids;
        for (const auto& ref : qolt::ISelection::Get()->GetSelectedObjects(document))
            if (ref)
                ids << QString::number(ref->GetElementId().AsInt64());
        out(QStringLiteral("selection %1").arg(ids.isEmpty() ? QStringLiteral("none") : ids.join(QLatin1Char(','))));
        return true;
    }
    if (what == QLatin1String("views")) {
        for (qolt::IModelView* v : qolt::IModelView::GetAllModelViews(document))
            if (v)
                out(QStringLiteral("modelview %1 type=%2 open=%3 current=%4")
                        .arg(QString::fromStdWString(v->GetName()), QString::fromStdWString(v->GetViewTypeName()))
                        .arg(uiDocument->GetUiViewByModelViewId(v->GetElementId()) ? 1 : 0)
                        .arg(views->GetCurrentUiView() && views->GetCurrentUiView()->GetModelViewId() == v->GetElementId() ? 1 : 0));
        return true;
    }
    if (what == QLatin1String("camera")) {
        qolt::Canvas* canvas = currentCanvas(error);
        if (!canvas)
            return false;
        qolt::CameraType type;
        qolt::Vector3d p, d, u;
        double aspect, nearDist, farDist, fov, ortho;
        canvas->GetCamera()->GetAllParameters(type, p, d, u, aspect, nearDist, farDist, fov, ortho);
        out(QStringLiteral("camera type=%1 position=%2,%3,%4 direction=%5,%6,%7 up=%8,%9,%10")
                .arg(int(type))
                .arg(p.X()).arg(p.Y()).arg(p.Z())
                .arg(d.X()).arg(d.Y()).arg(d.Z())
                .arg(u.X()).arg(u.Y()).arg(u.Z()));
        return true;
    }
    if (what == QLatin1String("undo")) {
        out(QStringLiteral("undo can=%1 name=%2 redo can=%3 name=%4")
                .arg(document->CanUndo() ? 1 : 0)
                .arg(QString::fromStdWString(document->GetUndoName()))
                .arg(document->CanRedo() ? 1 : 0)
                .arg(QString::fromStdWString(document->GetRedoName())));
        return true;
    }
    *error = QStringLiteral("print takes documents, family <name>, families, element <id>, elements, selection, views, camera or undo");
    return false;
}

bool ScriptRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Show) {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (dialog && dialog->isModal() && !dialog->property("corvidAnswered").toBool()) {
            dialog->setProperty("corvidAnswered", true);
            out(QStringLiteral("dialog shown class=%1 title=%2")
                    .arg(QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle()));
            QPointer<QDialog> guard(dialog);
            // Answer from the event loop the dialog runs, once it is fully shown.
            QTimer::singleShot(0, this, [this, guard] {
                if (guard)
                    answerDialog(guard);
            });
        }
    }
    return QObject::eventFilter(watched, event);
}

void ScriptRunner::answerDialog(QDialog* dialog)
{
    if (m_dialogAnswers.empty()) {
        out(QStringLiteral("dialog rejected (no scripted answer)"));
        dialog->reject();
        return;
    }
    const std::vector<DialogStep> steps = std::move(m_dialogAnswers.front());
    m_dialogAnswers.pop_front();
    for (const DialogStep& s : steps) {
        if (s.verb == QLatin1String("accept")) {
            out(QStringLiteral("dialog accepted"));
            dialog->accept();
            return;
        }
        if (s.verb == QLatin1String("reject")) {
            out(QStringLiteral("dialog rejected"));
            dialog->reject();
            return;
        }
        QWidget* target = dialog->findChild<QWidget*>(s.objectName);
        if (!target) {
            out(QStringLiteral("error dialog: no widget named %1; rejected").arg(s.objectName));
            dialog->reject();
            return;
        }
        if (s.verb == QLatin1String("click")) {
            if (auto* button = qobject_cast<QAbstractButton*>(target))
                button->click();
            // A click may close the dialog.
            if (!dialog->isVisible())
                return;
        } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
            edit->setText(s.value);
        } else if (auto* combo = qobject_cast<QComboBox*>(target)) {
            const int index = combo->findText(s.value);
            if (index >= 0)
                combo->setCurrentIndex(index);
            else if (combo->isEditable())
                combo->setEditText(s.value);
            else
                out(QStringLiteral("error dialog: %1 has no entry %2").arg(s.objectName, s.value));
        } else if (auto* spin = qobject_cast<QSpinBox*>(target)) {
            spin->setValue(s.value.toInt());
        } else {
            out(QStringLiteral("error dialog: cannot set %1").arg(s.objectName));
        }
    }
}

} // namespace corvid
