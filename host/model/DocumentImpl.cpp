// The document: its elements, transactions, undo and redo, and its temporary folder.
#include "DocumentImpl.h"
#include "TransactionEvents.h"
#include "FileEnvelope.h"

#include "qolt/DebugMessageMgr.h"
#include "qolt/FilePath.h"
#include "qolt/Guid.h"
#include "qolt/IFamilyDefinition.h"
#include "qolt/IUserTransaction.h"
#include "qolt/RuntimeFolder.h"

#include <QCryptographicHash>
#include <QDir>

namespace qolt::model_detail {

namespace {
constexpr int kProjectVersion = 1;
const char* const kProjectFormat = "corvid-project";
} // namespace

bool Regenerator::RegenerateElement(const ElementId& id)
{
    ElementCore* core = m_document->Core(id);
    if (!core)
        return false;
    core->Regenerate();
    return true;
}

void Regenerator::RegenerateAll()
{
    // This walks the live map, so a Regenerate that deleted its own element would break the
    // iteration.
    m_document->ForEachCore([](ElementCore* core) { core->Regenerate(); });
}

DocumentImpl::DocumentImpl(DocumentKind kind, std::wstring provisionalName)
    : m_kind(kind), m_provisionalName(std::move(provisionalName)),
      m_runtimeId(GuidUtils::ToString(GuidUtils::NewGuid(), false, true)), m_regenerator(this)
{
}

DocumentImpl::~DocumentImpl()
{
    // The transaction handle may outlive the document; once told, it no longer calls
    // EndTransaction on it.
    if (m_txOwner)
        m_txOwner->OnDocumentDestroyed();
    // Cleared by hand while the other members still exist; members declared after m_elements would
    // otherwise be destroyed before the elements.
    m_elements.clear();
    if (!m_tempDir.empty())
        QDir(Q(m_tempDir)).removeRecursively();
}

std::wstring DocumentImpl::GetName() const
{
    return m_filePath.empty() ? m_provisionalName : FilePath(m_filePath).GetFileName();
}

IElement* DocumentImpl::GetElement(const ElementId& id)
{
    ElementCore* core = Core(id);
    return core ? core->Element() : nullptr;
}

const IElement* DocumentImpl::GetElement(const ElementId& id) const
{
    ElementCore* core = Core(id);
    return core ? core->Element() : nullptr;
}

ElementCore* DocumentImpl::Core(const ElementId& id) const
{
    const auto it = m_elements.find(id.AsInt64());
    return it == m_elements.end() ? nullptr : it->second.get();
}

std::vector<IElement*> DocumentImpl::GetAllElements() const
{
    std::vector<IElement*> all;
    all.reserve(m_elements.size());
    for (const auto& [id, core] : m_elements)
        all.push_back(core->Element());
    return all;
}

std::vector<IElement*> DocumentImpl::GetElementsByCategory(const UniIdentity& category) const
{
    std::vector<IElement*> found;
    for (const auto& [id, core] : m_elements) {
        if (core->Basic().GetCategoryUid() == category)
            found.push_back(core->Element());
    }
    return found;
}

ElementCore* DocumentImpl::AddElement(OwnerPtr<ElementCore> element)
{
    ElementCore* raw = element.get();
    raw->SetAttached();
    const qint64 id = raw->Id().AsInt64();
    m_modified = true;
    ++m_changeCount;
    // The entry keeps existedBefore false, so a rollback or undo removes the element. An id
    // already in the log keeps its first entry, which describes the state at the start of the
    // transaction.
    if (m_txOpen && !m_restoring && m_txIndex.find(id) == m_txIndex.end()) {
        m_txIndex.emplace(id, m_txChanges.size());
        Change change;
        change.id = id;
        m_txChanges.push_back(std::move(change));
    }
    m_elements[id] = std::move(element);
    return raw;
}

// Must be called before the element is altered, because it saves the state as it is now. Only the
// first call for an id in a transaction saves anything: if a name goes from A to B to C, the entry
// holds A, and that is what a rollback restores. Outside a transaction only the modified flag and
// the counter move.
void DocumentImpl::BeforeChange(ElementCore* element)
{
    m_modified = true;
    ++m_changeCount;
    if (!m_txOpen || m_restoring)
        return;
    const qint64 id = element->Id().AsInt64();
    if (m_txIndex.find(id) != m_txIndex.end())
        return;
    m_txIndex.emplace(id, m_txChanges.size());
    Change change;
    change.id = id;
    change.existedBefore = true;
    change.before = element->Save();
    m_txChanges.push_back(std::move(change));
}

bool DocumentImpl::DeleteElement(const ElementId& id)
{
    const auto it = m_elements.find(id.AsInt64());
    if (it == m_elements.end())
        return false;
    // Saves the state while the element still exists, so that undo can rebuild it. An element
    // created in this same transaction already has an entry and is not saved again.
    BeforeChange(it->second.get());
    // Take it out of the map before destroying it, so that nothing it does while being destroyed
    // finds it in the document.
    OwnerPtr<ElementCore> doomed = std::move(it->second);
    m_elements.erase(it);
    return true;
}

// SHA-256 over the encoded elements in id order, in hexadecimal. The map's ordering makes the
// result independent of the order of insertion; the file path and the next id are not part of it.
std::string DocumentImpl::GetDocumentHash() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray bytes;
    bytes.reserve(4096); // reserved, so that emptying it keeps the storage
    CborWriter out(bytes);
    for (const auto& [id, core] : m_elements) {
        bytes.resize(0);
        core->Write(out);
        hash.addData(bytes);
    }
    return hash.result().toHex().toStdString();
}

bool DocumentImpl::BeginTransaction(TransactionOwner* owner)
{
    if (m_txOpen)
        return false;
    m_txOpen = true;
    // Kept for a rollback, which puts the flag back; a document that was unmodified then counts as
    // unmodified again.
    m_modifiedBeforeTx = m_modified;
    m_txOwner = owner;
    m_txChanges.clear();
    m_txIndex.clear();
    return true;
}

void DocumentImpl::EndTransaction(bool commit, bool undoable, const std::wstring& name)
{
    if (!m_txOpen)
        return;
    // The log is moved out and the transaction closed before anything is replayed, so the document
    // is already out of the transaction while states are restored.
    std::vector<Change> changes = std::move(m_txChanges);
    m_txChanges.clear();
    m_txIndex.clear();
    m_txOpen = false;
    m_txOwner = nullptr;
    if (!commit) {
        // The counter goes up on rollback too, since the content changes once more; it is never
        // set back to an earlier value.
        ++m_changeCount;
        m_restoring = true;
        // Latest first, so the elements are restored in the reverse of the order in which they
        // were first touched.
        for (auto it = changes.rbegin(); it != changes.rend(); ++it)
            ApplyState(it->id, it->existedBefore, it->before);
        m_restoring = false;
        m_modified = m_modifiedBeforeTx;
        return;
    }
    // A commit without changes pushes no step, and the redo list survives it.
    if (!undoable || changes.empty())
        return;
    for (Change& change : changes) {
        ElementCore* core = Core(ElementId(change.id));
        // The final state is taken only now, once per element, however many edits it had. An
        // element deleted in the transaction is no longer found, so existsAfter stays false and
        // redo will delete it again.
        change.existsAfter = core != nullptr;
        if (core)
            change.after = core->Save();
    }
    m_undo.push_back(Step{name, std::move(changes)});
    // The redo steps were recorded from states that this new step has replaced, so they can no
    // longer be applied.
    m_redo.clear();
}

// Brings one element to a recorded state: removes it, reloads it in place, or creates it anew
// under its old id. A failure is only logged as a warning, and the caller goes on with the next
// change.
void DocumentImpl::ApplyState(qint64 id, bool exists, const QCborMap& state)
{
    const auto it = m_elements.find(id);
    if (!exists) {
        // The element can be absent already, for instance when it was both created and deleted
        // within one transaction.
        if (it != m_elements.end()) {
            OwnerPtr<ElementCore> doomed = std::move(it->second);
            m_elements.erase(it);
        }
        return;
    }
    QString error;
    // Loading into the existing object keeps pointers to it valid; an element rebuilt below gets a
    // new address.
    if (it != m_elements.end()) {
        if (!it->second->Load(state, &error))
            QOLT_DEBUG_WARN(L"恢复构件状态失败：" + W(error));
        return;
    }
    // No object is left to tell its kind, so the saved state has to carry it.
    const auto kind = static_cast<ElementKind>(state.value(QLatin1String("kind")).toInteger());
    OwnerPtr<ElementCore> core = CreateElementOfKind(kind, this, ElementId(id));
    if (!core || !core->Load(state, &error)) {
        QOLT_DEBUG_WARN(L"恢复构件失败：" + W(error));
        return;
    }
    core->SetAttached();
    m_elements[id] = std::move(core);
}

bool DocumentImpl::Undo()
{
    if (!CanUndo())
        return false;
    Step step = std::move(m_undo.back());
    m_undo.pop_back();
    m_restoring = true;
    // If the step created element 12, existedBefore is false and 12 is removed here; Redo then
    // finds existsAfter true and builds it again from the after state.
    for (auto it = step.changes.rbegin(); it != step.changes.rend(); ++it)
        ApplyState(it->id, it->existedBefore, it->before);
    m_restoring = false;
    // Set even when the undo leads back to the content last saved, since nothing here compares the
    // two.
    m_modified = true;
    ++m_changeCount;
    m_redo.push_back(std::move(step));
    return true;
}

bool DocumentImpl::Redo()
{
    if (!CanRedo())
        return false;
    Step step = std::move(m_redo.back());
    m_redo.pop_back();
    m_restoring = true;
    // Forward order with the after states, mirroring Undo; the step then returns to the undo list
    // unchanged.
    for (const Change& change : step.changes)
        ApplyState(change.id, change.existsAfter, change.after);
    m_restoring = false;
    m_modified = true;
    ++m_changeCount;
    m_undo.push_back(std::move(step));
    return true;
}

void DocumentImpl::WriteBody(WrappedFileWriter& file) const
{
    // The elements are encoded one after the other straight from their state into the file's
    // buffer, which goes to the file whenever it fills.
    CborWriter out(file.Buffer());
    const int start = out.BeginMap();
    out.Key("nextElementId");
    out.Int(m_nextId);
    out.Key("elements");
    out.Array(quint64(m_elements.size()));
    out.EndMap(start, 2);
    for (const auto& [id, core] : m_elements) {
        core->Write(out);
        file.Wrote();
    }
}

namespace {

// The body map and its elements array are walked head by head; each element, and each other
// field, is taken whole and decoded on its own, so no tree of the whole body is ever built.
constexpr int kFieldDepth = cbor::kMaxNesting - 1;   // a field of the body map
constexpr int kElementDepth = cbor::kMaxNesting - 2; // an element in the elements array

struct BodyWalk {
    ContentStream& body;
    QString* error;

    bool Fail(const QString& text)
    {
        *error = text;
        return false;
    }

    // The next item, decoded whole.
    bool Decode(int depth, QCborValue& value)
    {
        const char* data = nullptr;
        qint64 length = 0;
        if (!body.NextItem(depth, data, length))
            return Fail(body.Error());
        QCborParserError parseError;
        value = QCborValue::fromCbor(QByteArray::fromRawData(data, int(length)), &parseError);
        if (parseError.error != QCborError::NoError)
            return Fail(parseError.errorString());
        return true;
    }

    // The break that ends a container of unknown length, consumed when it is there.
    bool AtBreak(bool indefinite, quint64& left)
    {
        if (!indefinite)
            return left-- == 0;
        cbor::Head next;
        if (!body.PeekHead(next))
            return false; // reported by the next read
        if (next.major == 7 && next.indefinite) {
            body.SkipHead(next);
            return true;
        }
        return false;
    }
};

// What the elements array gave so far: the elements by id and the largest id.
struct LoadedElements {
    std::map<qint64, OwnerPtr<ElementCore>> byId;
    qint64 maxId = 0;
};

// An element read where the stream stands is given this much of what follows at least: an
// element that does not fit is stepped over first and read from its exact bytes.
constexpr qint64 kElementAhead = qint64(1) << 16;

// The element whose map the reader stands on, made and read; `length` is where its map ended.
bool DecodeElement(CborReader& fields, DocumentImpl* document, const LoadedElements& loaded,
                   OwnerPtr<ElementCore>& core, qint64& length, QString* error)
{
    auto fail = [&](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (!fields.IsMap())
        return fail(QStringLiteral("构件不是映射"));
    const qint64 id = fields.Int("id");
    const qint64 kind = fields.Int("kind");
    if (!fields.Ok())
        return fail(fields.Error());
    // Saved files list ids ascending: then the last id alone tells a repeat.
    const bool ascending = loaded.byId.empty() || loaded.byId.rbegin()->first < id;
    if (id < 0 || (!ascending && loaded.byId.count(id)))
        return fail(QStringLiteral("构件编号%1无效或重复").arg(id));
    core = CreateElementOfKind(static_cast<ElementKind>(kind), document, ElementId(id));
    if (!core)
        return fail(QStringLiteral("构件%1的种类%2未知").arg(id).arg(kind));
    if (!core->Load(fields, error))
        return false;
    length = fields.Finish();
    return length > 0 || fail(fields.Error());
}

void KeepElement(LoadedElements& loaded, OwnerPtr<ElementCore> core)
{
    const qint64 id = core->Id().AsInt64();
    loaded.maxId = std::max(loaded.maxId, id);
    core->SetAttached();
    if (loaded.byId.empty() || loaded.byId.rbegin()->first < id)
        loaded.byId.emplace_hint(loaded.byId.end(), id, std::move(core));
    else
        loaded.byId.emplace(id, std::move(core));
}

// One element, read from its bytes in one pass where the stream stands. One that cannot be read
// so (it runs past what is in memory, or something in it is wrong) is stepped over as a whole
// item and read again from its exact bytes, which also words what is wrong with it.
bool LoadElement(BodyWalk& walk, DocumentImpl* document, LoadedElements& loaded)
{
    const char* data = nullptr;
    qint64 length = 0;
    OwnerPtr<ElementCore> core;
    if (walk.body.Ahead(kElementAhead, data, length)) {
        CborReader fields(data, length, QString(), kElementDepth - 1);
        qint64 taken = 0;
        if (DecodeElement(fields, document, loaded, core, taken, nullptr)) {
            walk.body.Skip(taken);
            KeepElement(loaded, std::move(core));
            return true;
        }
    }
    if (!walk.body.NextItem(kElementDepth, data, length))
        return walk.Fail(walk.body.Error());
    CborReader fields(data, length, QString(), kElementDepth - 1);
    qint64 taken = 0;
    if (!DecodeElement(fields, document, loaded, core, taken, walk.error))
        return false;
    KeepElement(loaded, std::move(core));
    return true;
}

// The fields of the body map: nextElementId, the elements, and fields of a later writer, which
// are skipped.
bool LoadFields(BodyWalk& walk, const cbor::Head& mapHead, DocumentImpl* document, LoadedElements& loaded,
                qint64& nextId, bool& sawElements)
{
    quint64 fieldsLeft = mapHead.value;
    while (!walk.AtBreak(mapHead.indefinite, fieldsLeft)) {
        QCborValue key;
        if (!walk.Decode(kFieldDepth, key))
            return false;
        if (key.toString() == QLatin1String("nextElementId")) {
            QCborValue v;
            if (!walk.Decode(kFieldDepth, v))
                return false;
            if (!v.isInteger())
                return walk.Fail(QStringLiteral("字段“nextElementId”类型不对"));
            nextId = v.toInteger();
            continue;
        }
        cbor::Head valueHead;
        if (!walk.body.PeekHead(valueHead))
            return walk.Fail(walk.body.Error());
        if (key.toString() != QLatin1String("elements") || valueHead.major != 4) {
            QCborValue skipped; // a field of a later writer
            if (!walk.Decode(kFieldDepth, skipped))
                return false;
            continue;
        }
        sawElements = true;
        walk.body.SkipHead(valueHead);
        quint64 elementsLeft = valueHead.value;
        while (!walk.AtBreak(valueHead.indefinite, elementsLeft))
            if (!LoadElement(walk, document, loaded))
                return false;
        if (!walk.body.Error().isEmpty())
            return walk.Fail(walk.body.Error());
    }
    return true;
}

} // namespace

bool DocumentImpl::LoadBody(ContentStream& body, QString* error)
{
    BodyWalk walk{body, error};
    cbor::Head head;
    if (!body.PeekHead(head) || head.major != 5)
        return walk.Fail(QStringLiteral("内容不是映射"));
    body.SkipHead(head);
    LoadedElements loaded;
    qint64 nextId = -1;
    bool sawElements = false;
    if (!LoadFields(walk, head, this, loaded, nextId, sawElements))
        return false;
    if (!body.Error().isEmpty())
        return walk.Fail(body.Error());
    if (body.Remaining() != 0)
        return walk.Fail(QStringLiteral("数据后有多余的字节"));
    if (!sawElements || nextId < 0)
        return walk.Fail(sawElements ? QStringLiteral("缺少字段“nextElementId”") : QStringLiteral("缺少字段“elements”"));
    if (nextId <= loaded.maxId)
        return walk.Fail(QStringLiteral("下一个构件编号%1不大于已有编号%2").arg(nextId).arg(loaded.maxId));
    m_elements = std::move(loaded.byId);
    m_nextId = nextId;
    return true;
}

bool DocumentImpl::Save(std::wstring* errorText)
{
    if (m_filePath.empty()) {
        if (errorText)
            *errorText = L"文档还没有文件路径，请另存为";
        return false;
    }
    return SaveAs(m_filePath, errorText);
}

bool DocumentImpl::SaveAs(const std::wstring& path, std::wstring* errorText)
{
    if (path.empty()) {
        if (errorText)
            *errorText = L"文件路径为空";
        return false;
    }
    if (m_kind == DocumentKind::Family) {
        const IFamilyDefinition* definition = IFamilyDefinition::Get(this);
        if (!definition) {
            if (errorText)
                *errorText = L"族文档没有族定义";
            return false;
        }
        if (!FamilyFile::Write(path, definition->GetFamilyData(), errorText))
            return false;
    } else {
        WrappedFileWriter file(path, kProjectFormat, kProjectVersion);
        WriteBody(file);
        if (!file.Commit(errorText))
            return false;
    }
    m_filePath = FilePath(path).GetFullPath();
    m_modified = false;
    return true;
}

std::wstring DocumentImpl::TempDirectory()
{
    if (!m_tempDir.empty())
        return m_tempDir;
    QString error;
    const QString root = RuntimeFolder::Path(&error);
    if (root.isEmpty()) {
        QOLT_DEBUG_WARN(L"运行目录不可用：" + W(error));
        return {};
    }
    const QString dir = root + QStringLiteral("/documents/") + Q(m_runtimeId);
    // The mark lets a later start of either program remove the folder once this process has
    // ended without removing it (killed, say).
    if (!RuntimeFolder::EnsurePrivateDir(root + QStringLiteral("/documents"), &error)
        || !RuntimeFolder::EnsurePrivateDir(dir, &error) || !RuntimeFolder::MarkOwnedByThisProcess(dir, &error)) {
        QOLT_DEBUG_WARN(L"无法创建文档临时目录：" + W(error));
        return {};
    }
    // Remembered only once the folder exists and is marked: after a failure the next call tries
    // again, and the destructor has nothing to remove.
    m_tempDir = W(dir);
    return m_tempDir;
}

// Project files are read by Application; the same format constants live here.
const char* ProjectFormatName() { return kProjectFormat; }
int ProjectFormatVersion() { return kProjectVersion; }

} // namespace qolt::model_detail

namespace qolt {

namespace {

class UserTransaction final : public IUserTransaction, public model_detail::TransactionOwner {
public:
    UserTransaction(model_detail::DocumentImpl* document, std::wstring name, bool undoable)
        : m_document(document), m_name(std::move(name)), m_undoable(undoable)
    {
    }
    ~UserTransaction() override { Rollback(); }

    const std::wstring& GetName() const override { return m_name; }
    bool Commit() override { return Finish(true); }
    bool Rollback() override { return Finish(false); }
    bool IsOpen() const override { return m_document != nullptr; }

    // A document closed under an open transaction takes its changes with it.
    void OnDocumentDestroyed() override { m_document = nullptr; }

private:
    bool Finish(bool commit)
    {
        if (!m_document)
            return false;
        model_detail::DocumentImpl* document = m_document;
        m_document = nullptr;
        document->EndTransaction(commit, m_undoable, m_name);
        TransactionEvents::Notify(document, m_name, commit);
        return true;
    }

    model_detail::DocumentImpl* m_document;
    std::wstring m_name;
    bool m_undoable;
};

} // namespace

OwnerPtr<IUserTransaction> IUserTransaction::Create(IDocument* document, const std::wstring& name, bool undoable)
{
    auto* impl = dynamic_cast<model_detail::DocumentImpl*>(document);
    // A null document, or one of another implementation, fails the cast and gives null, as does a
    // document whose transaction is still open; transactions do not nest.
    if (!impl || impl->IsInTransaction())
        return nullptr;
    auto transaction = NewOwner<UserTransaction>(impl, name, undoable);
    // The document keeps this plain pointer without owning it. It stays valid because the handle's
    // destructor ends the transaction, which clears the pointer.
    impl->BeginTransaction(transaction.get());
    return transaction;
}

} // namespace qolt
