// The script step "print": what corvid holds, in lines a test can read.
#include "ScriptRunner.h"

#include "ScriptSupport.h"
#include "qolt/ICamera.h"
#include "qolt/ICategoryLibrary.h"
#include "qolt/IDocument.h"
#include "qolt/IFamily.h"
#include "qolt/IModelView.h"
#include "qolt/ISelection.h"
#include "qolt/IUiDocument.h"
#include "qolt/IUiDocumentViewManager.h"
#include "qolt/IUiView.h"
#include "ui/Canvas.h"

namespace corvid {

using script::documentName;
using script::out;

// Answers one query per call: w[1] picks the branch, and the limits in Steps() guarantee that it
// is there. A branch writes its lines through out and returns true. "family" without a name, or
// "element" without exactly one id, passes all the tests and ends at the usage error.
bool ScriptRunner::print(const QStringList& w, QString* error)
{
    qolt::IUiDocumentViewManager* views = qolt::IUiDocumentViewManager::Get();
    qolt::IUiDocument* uiDocument = views->GetCurrentUiDocument();
    qolt::IDocument* document = uiDocument ? uiDocument->GetDbDocument() : nullptr;
    const QString what = w[1].toLower();
    // Answered before the test for an open project, so it also succeeds when nothing is open and
    // then prints no lines.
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
    // Gives "-" when the document has no category library or the library does not know the id, so
    // a reader of the line still finds a value in that field.
    auto categoryName = [&](const qolt::UniIdentity& uid) {
        qolt::ICategoryLibrary* library = qolt::ICategoryLibrary::Get(document);
        const qolt::ICategory* category = library ? library->GetCategory(uid) : nullptr;
        return category ? QString::fromStdWString(category->GetName()) : QStringLiteral("-");
    };
    auto elementLine = [&](const qolt::IElement* e) {
        const qolt::IElementBasicInformation* info = e->GetBasicInformation();
        // Name and category go in through one arg call, which fills both markers at once; a name
        // that holds "%4" is therefore printed as it is.
        return QStringLiteral("element %1 kind=%2 name=%3 category=%4")
            .arg(e->GetElementId().AsInt64())
            .arg(int(e->GetElementKind()))
            .arg(QString::fromStdWString(info->GetName()), categoryName(info->GetCategoryUid()));
    };
    if (what == QLatin1String("family") && w.size() >= 3) {
        // Unquoted names may hold blanks: the words are joined again with single blanks, so "print
        // family Wall A" looks for "Wall A". A run of several blanks survives only inside quotes.
        const QString name = w.mid(2).join(QLatin1Char(' '));
        qolt::IFamily* family = qolt::IFamily::GetFamilyByName(document, name.toStdWString());
        // An absent family is a result, not a failure: the line says "missing" and the step
        // succeeds, so a script can check that a family is gone.
        if (!family) {
            out(QStringLiteral("family %1 missing").arg(name));
            return true;
        }
        QStringList types;
        for (qolt::IInstanceType* type : family->GetInstanceTypes())
            if (type)
                types << QString::fromStdWString(type->GetBasicInformation()->GetName());
        // The file path comes from a separate config element found by the same name; without one
        // the field shows "-".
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
        // A word that is not a number takes the same route as an unknown id: both print "missing"
        // and the step still succeeds.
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
        // One id is listed for each reference, so an element selected through two references
        // appears twice.
        for (const auto& ref : qolt::ISelection::Get()->GetSelectedObjects(document))
            if (ref)
                ids << QString::number(ref->GetElementId().AsInt64());
        out(QStringLiteral("selection %1").arg(ids.isEmpty() ? QStringLiteral("none") : ids.join(QLatin1Char(','))));
        return true;
    }
    if (what == QLatin1String("views")) {
        // uiDocument cannot be null here, since document was taken from it. A view counts as open
        // when the UI document has a UI view for its id, and as current when the active UI view
        // shows that id.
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
        // Only the type and the three vectors are printed; the other values are read because
        // GetAllParameters fills them all. Doubles get arg's default of six significant digits, so
        // 12.3456789 prints as 12.3457.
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

} // namespace corvid
