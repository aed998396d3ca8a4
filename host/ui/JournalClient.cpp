// qolt::IJournalClient: the journal of this session and its senders.
#include "qolt/IJournalClient.h"

#include "qolt/JournalUtils.h"
#include "qolt/LogManager.h"

#include <QDir>
#include <QString>

namespace qolt {

namespace {
// Writes session events to a journal log as one line per entry and exchanges journal messages with
// a child process. Record() is the single way into the log: the child's state changes and its own
// messages pass through it, and formatEntry() makes the line. The sender set by
// SetChildMessageSender() carries the reply to a ready child and is dropped when the child stops.
const wchar_t kJournalFile[] = L"journal.log";

// One entry per line: key=value pairs in key order, separated by tabs; tabs, newlines and
// backslashes in the texts are escaped so that a line is always one entry.
std::wstring formatEntry(const std::map<std::wstring, std::wstring>& entry)
{
    QString line;
    for (const auto& kv : entry) {
        if (!line.isEmpty())
            line += QLatin1Char('\t');
        auto escape = [](QString s) {
            // The backslash must be replaced first; done last, it would double the backslashes the
            // other replacements add, turning a tab's \t into \\t.
            return s.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
                .replace(QLatin1Char('\t'), QStringLiteral("\\t"))
                .replace(QLatin1Char('\n'), QStringLiteral("\\n"))
                .replace(QLatin1Char('\r'), QStringLiteral("\\r"));
        };
        // The map's key order decides the sequence, so the entry for a ready child reads
        // State=Ready, a tab, then Type=ChildProcess.
        line += escape(QString::fromStdWString(kv.first)) + QLatin1Char('=') + escape(QString::fromStdWString(kv.second));
    }
    return line.toStdWString();
}

class JournalClient final : public IJournalClient {
public:
    void Record(const std::map<std::wstring, std::wstring>& entry) override
    {
        if (entry.empty())
            return;
        // Without a log manager there is no writer, and the entry is dropped silently.
        if (ILogWriter* writer = this->writer())
            writer->WriteLine(0, formatEntry(entry), true);
    }

    void OnChildProcessStarted() override
    {
        m_childRunning = true;
        Record({{L"Type", L"ChildProcess"}, {L"State", L"Started"}});
    }

    void OnChildProcessStopped() override
    {
        m_childRunning = false;
        m_sender.reset();
        Record({{L"Type", L"ChildProcess"}, {L"State", L"Stopped"}});
    }

    void SetChildMessageSender(OwnerPtr<IJournalMessageSender> sender) override { m_sender = std::move(sender); }

    // The sender must be set before this call for the child to get its ParentReady message with
    // the journal's path and the replay state; otherwise only the log entry is made.
    void OnChildProcessReady() override
    {
        Record({{L"Type", L"ChildProcess"}, {L"State", L"Ready"}});
        if (m_sender)
            m_sender->SendJournalMessage({{L"Type", L"ParentReady"},
                                          {L"Journal", GetJournalFilePath()},
                                          {L"InReplay", JournalUtils::IsInReplay() ? L"1" : L"0"}});
    }

    void OnChildJournalMessage(const std::map<std::wstring, std::wstring>& message) override
    {
        // Tested before the tag is added, since with Source in it the entry would no longer be
        // empty and Record() would write it.
        if (message.empty())
            return;
        std::map<std::wstring, std::wstring> entry = message;
        // Overwrites a Source the child may have sent, so its entries can be told from this
        // process's own.
        entry[L"Source"] = L"child";
        Record(entry);
    }

    bool IsChildProcessRunning() const override { return m_childRunning; }
    bool HasChildMessageSender() const override { return bool(m_sender); }

    std::wstring GetJournalFilePath() const override
    {
        LogManager* logs = LogManager::Get();
        if (!logs)
            return std::wstring();
        return QDir(QString::fromStdWString(logs->GetLogsFolder()))
            .filePath(QString::fromWCharArray(kJournalFile))
            .toStdWString();
    }

private:
    ILogWriter* writer()
    {
        LogManager* logs = LogManager::Get();
        return logs ? logs->CreateOrGetForWrite(kJournalFile, std::wstring(), true) : nullptr;
    }

    bool m_childRunning = false;
    OwnerPtr<IJournalMessageSender> m_sender;
};
} // namespace

IJournalClient* IJournalClient::Get()
{
    // The first test is needed because an unset variable also reads as 0. A value that is not a
    // number reads as 0 too and turns the journal off, so callers must be ready for null.
    if (qEnvironmentVariableIsSet("CORVID_JOURNAL") && qEnvironmentVariableIntValue("CORVID_JOURNAL") == 0)
        return nullptr;
    static JournalClient client;
    return &client;
}

} // namespace qolt
