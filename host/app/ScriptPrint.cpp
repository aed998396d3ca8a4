// The script step "print": what corvid holds, in lines a test can read. Each thing it can print
// is one row of a table: its word, how many words the step takes, and the function that prints.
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

namespace {
using script::documentName;
using script::out;

// What a print sees: the words of its step and the current project (null when none is open).
struct PrintContext {
    // The words are held by reference, so a context must not outlive the call that built it.
    // words[0] is the verb and words[1] the thing to print; arguments start at words[2].
    const QStringList& words;
    qolt::IUiDocumentViewManager* views;
    // Null exactly when no project is current, and document is then null too. A row with
    // needsDocument may therefore use both without a check.
    qolt::IUiDocument* uiDocument;
    qolt::IDocument* document;
};

// Word counts include "print" itself and the word after it, so 2 means no argument. With
// needsDocument set, ScriptRunner::print refuses the step before the function runs, which is why
// those functions use c.document unchecked.
struct PrintItem {
    const char* what;
    int minWords;
    int maxWords; // -1: any
    bool needsDocument;
    bool (*print)(const PrintContext& c, QString* error);
};

// A missing library or an unknown category gives "-", so the category field is still filled in the
// printed line.
QString categoryName(const qolt::IDocument* document, const qolt::UniIdentity& uid)
{
    qolt::ICategoryLibrary* library = qolt::ICategoryLibrary::Get(document);
    const qolt::ICategory* category = library ? library->GetCategory(uid) : nullptr;
    return category ? QString::fromStdWString(category->GetName()) : QStringLiteral("-");
}

// One format for both printElement and printElements. Name and category go in through a single
// two-argument arg call, so a name that happens to contain "%4" is not taken for the category's
// marker.
QString elementLine(const qolt::IDocument* document, const qolt::IElement* e)
{
    const qolt::IElementBasicInformation* info = e->GetBasicInformation();
    return QStringLiteral("element %1 kind=%2 name=%3 category=%4")
        .arg(e->GetElementId().AsInt64())
        .arg(int(e->GetElementKind()))
        .arg(QString::fromStdWString(info->GetName()), categoryName(document, info->GetCategoryUid()));
}

// The one print that works with no project open: it asks the view manager instead of the current
// document. With no documents it prints no line and still succeeds.
bool printDocuments(const PrintContext& c, QString*)
{
    for (qolt::IUiDocument* d : c.views->GetAllUiDocuments())
        out(QStringLiteral("document %1 doc=%2 current=%3 modified=%4")
                .arg(documentName(d->GetDbDocument()))
                .arg(d->GetId())
                .arg(d == c.uiDocument ? 1 : 0)
                .arg(d->GetDbDocument()->IsModified() ? 1 : 0));
    return true;
}

// A family that does not exist is an answer, not a failure: the line ends in "missing" and the
// step succeeds, so a script can check for absence as well.
bool printFamily(const PrintContext& c, QString*)
{
    // Joins what follows "family", so a name with blanks needs no quotes: "print family Beam A"
    // looks up "Beam A". Runs of several blanks survive only inside quotes, because the tokenizer
    // drops them.
    const QString name = c.words.mid(2).join(QLatin1Char(' '));
    qolt::IFamily* family = qolt::IFamily::GetFamilyByName(c.document, name.toStdWString());
    if (!family) {
        out(QStringLiteral("family %1 missing").arg(name));
        return true;
    }
    QStringList types;
    for (qolt::IInstanceType* type : family->GetInstanceTypes())
        if (type)
            types << QString::fromStdWString(type->GetBasicInformation()->GetName());
    // The file path comes from the config element, which is looked up separately under the same
    // name; without one the line says file=-.
    const qolt::IFamilyConfigElement* config =
        qolt::IFamilyConfigElement::GetFamilyConfigElementByName(c.document, name.toStdWString());
    out(QStringLiteral("family %1 id=%2 category=%3 types=%4 inplace=%5 file=%6")
            .arg(name)
            .arg(family->GetElementId().AsInt64())
            .arg(categoryName(c.document, family->GetBasicInformation()->GetCategoryUid()), types.join(QLatin1Char(',')))
            .arg(family->IsInplace() ? 1 : 0)
            .arg(config ? QString::fromStdWString(config->GetFamilyDocumentPath(c.document)) : QStringLiteral("-")));
    return true;
}

bool printFamilies(const PrintContext& c, QString*)
{
    for (qolt::IFamily* family : qolt::IFamily::GetAllFamilies(c.document))
        out(QStringLiteral("family %1 id=%2").arg(QString::fromStdWString(family->GetName())).arg(family->GetElementId().AsInt64()));
    return true;
}

bool printElement(const PrintContext& c, QString*)
{
    // A word that is not a number ends up as the same "missing" line as an id with no element,
    // printed as it was typed. words[2] exists because the table row demands exactly three words.
    bool ok = false;
    const qlonglong id = c.words[2].toLongLong(&ok);
    const qolt::IElement* element = ok ? c.document->GetElement(qolt::ElementId(id)) : nullptr;
    out(element ? elementLine(c.document, element) : QStringLiteral("element %1 missing").arg(c.words[2]));
    return true;
}

bool printElements(const PrintContext& c, QString*)
{
    for (const qolt::IElement* e : c.document->GetAllElements())
        out(elementLine(c.document, e));
    return true;
}

bool printSelection(const PrintContext& c, QString*)
{
    // Null references are skipped. Ids 12 and 15 give "selection 12,15", and an empty list gives
    // "selection none", so the line never ends in nothing.
    QStringList ids;
    for (const auto& ref : qolt::ISelection::Get()->GetSelectedObjects(c.document))
        if (ref)
            ids << QString::number(ref->GetElementId().AsInt64());
    out(QStringLiteral("selection %1").arg(ids.isEmpty() ? QStringLiteral("none") : ids.join(QLatin1Char(','))));
    return true;
}

bool printViews(const PrintContext& c, QString*)
{
    // May be null, in which case no view is marked as current. Views that are not open are listed
    // too, with open=0, since the list comes from the document and not from the user interface.
    const qolt::IUiView* current = c.views->GetCurrentUiView();
    for (qolt::IModelView* v : qolt::IModelView::GetAllModelViews(c.document))
        if (v)
            out(QStringLiteral("modelview %1 type=%2 open=%3 current=%4")
                    .arg(QString::fromStdWString(v->GetName()), QString::fromStdWString(v->GetViewTypeName()))
                    .arg(c.uiDocument->GetUiViewByModelViewId(v->GetElementId()) ? 1 : 0)
                    .arg(current && current->GetModelViewId() == v->GetElementId() ? 1 : 0));
    return true;
}

bool printCamera(const PrintContext& c, QString* error)
{
    qolt::IUiView* view = c.views->GetCurrentUiView();
    // An open project is not enough here: without a current view, or with a canvas of another
    // type, the step fails and the script stops.
    auto* canvas = view ? dynamic_cast<qolt::Canvas*>(view->GetCanvas()) : nullptr;
    if (!canvas) {
        *error = QStringLiteral("no current view");
        return false;
    }
    qolt::CameraType type;
    qolt::Vector3d p, d, u;
    // The call below hands over the whole camera at once; these five are needed for it but are not
    // printed.
    double aspect, nearDist, farDist, fov, ortho;
    canvas->GetCamera()->GetAllParameters(type, p, d, u, aspect, nearDist, farDist, fov, ortho);
    // Each arg fills the lowest-numbered marker left, so the values must stay in this order. Qt
    // reads %10 as marker ten, not as %1 followed by a zero.
    out(QStringLiteral("camera type=%1 position=%2,%3,%4 direction=%5,%6,%7 up=%8,%9,%10")
            .arg(int(type))
            .arg(p.X()).arg(p.Y()).arg(p.Z())
            .arg(d.X()).arg(d.Y()).arg(d.Z())
            .arg(u.X()).arg(u.Y()).arg(u.Z()));
    return true;
}

bool printUndo(const PrintContext& c, QString*)
{
    out(QStringLiteral("undo can=%1 name=%2 redo can=%3 name=%4")
            .arg(c.document->CanUndo() ? 1 : 0)
            .arg(QString::fromStdWString(c.document->GetUndoName()))
            .arg(c.document->CanRedo() ? 1 : 0)
            .arg(QString::fromStdWString(c.document->GetRedoName())));
    return true;
}

// The hash of the whole document (every element's state), so that a script can tell that a
// road which should change nothing left the project exactly as it was.
bool printHash(const PrintContext& c, QString* error)
{
    // Inside a transaction the document may still change or be rolled back, so a hash taken now
    // would not describe a settled state. The step fails instead of printing one.
    if (c.document->IsInTransaction()) {
        *error = QStringLiteral("a transaction is open in %1").arg(documentName(c.document));
        return false;
    }
    out(QStringLiteral("hash %1 doc=%2").arg(QString::fromStdString(c.document->GetDocumentHash()), documentName(c.document)));
    return true;
}

// A new print needs a function and a row here, and its word added to the usage text in
// ScriptRunner::print. Words must be lower case, because the typed one is lowered before it is
// compared. "print element 42" has three words and matches its row; "print element" matches none
// and ends in the usage text.
const PrintItem kPrintItems[] = {
    {"documents", 2, -1, false, &printDocuments},
    {"family", 3, -1, true, &printFamily},
    {"families", 2, -1, true, &printFamilies},
    {"element", 3, 3, true, &printElement},
    {"elements", 2, -1, true, &printElements},
    {"selection", 2, -1, true, &printSelection},
    {"views", 2, -1, true, &printViews},
    {"camera", 2, -1, true, &printCamera},
    {"undo", 2, -1, true, &printUndo},
    {"hash", 2, -1, true, &printHash},
};
} // namespace

// Finds the row for w[1] and runs its function, whose result becomes that of the step. w[1] is
// read unchecked, so the caller must pass at least two words.
bool ScriptRunner::print(const QStringList& w, QString* error)
{
    qolt::IUiDocumentViewManager* views = qolt::IUiDocumentViewManager::Get();
    qolt::IUiDocument* uiDocument = views->GetCurrentUiDocument();
    const PrintContext context{w, views, uiDocument, uiDocument ? uiDocument->GetDbDocument() : nullptr};
    const QString what = w[1].toLower();
    for (const PrintItem& item : kPrintItems) {
        // A known word with the wrong number of words is passed over like an unknown one, so both
        // end in the usage text below.
        if (what != QLatin1String(item.what) || w.size() < item.minWords || (item.maxWords >= 0 && w.size() > item.maxWords))
            continue;
        // Checked only once a row fits, so a mistyped step gets the usage text even when no
        // project is open.
        if (item.needsDocument && !context.document) {
            *error = QStringLiteral("no project is open");
            return false;
        }
        return item.print(context, error);
    }
    *error = QStringLiteral("print takes documents, family <name>, families, element <id>, elements, selection, views, "
                            "camera, undo or hash");
    return false;
}

} // namespace corvid
