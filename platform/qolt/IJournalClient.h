// qolt::IJournalClient: the session's journal and its senders to child processes.
#pragma once
#include "qolt/OwnerPtr.h"

#include <map>
#include <string>

namespace qolt {

// Sends journal messages to a child process (an add-in provides it; the channel is its own).
class IJournalMessageSender {
public:
    virtual ~IJournalMessageSender() = default;
    virtual void SendJournalMessage(const std::map<std::wstring, std::wstring>& message) = 0;
};

// The host's journal: one entry per user-level event (command run, message box answered, ...)
// written to "journal.log" in the log folder, one line each, plus the entries a child process
// forwards while it runs as part of this session. GUI thread only.
class IJournalClient {
public:
    virtual ~IJournalClient() = default;

    // Null when journaling is off (CORVID_JOURNAL=0).
    static IJournalClient* Get();

    // Records an entry of this process. An entry without keys is ignored.
    virtual void Record(const std::map<std::wstring, std::wstring>& entry) = 0;

    // A child process that takes part in the session was started / has stopped. While none
    // runs, a held sender is dropped.
    virtual void OnChildProcessStarted() = 0;
    virtual void OnChildProcessStopped() = 0;
    // Takes the sender through which entries go to the child (replaces a previous one).
    virtual void SetChildMessageSender(OwnerPtr<IJournalMessageSender> sender) = 0;
    // The child can receive now: it is sent a "ParentReady" entry naming this journal and
    // whether the session is a replay.
    virtual void OnChildProcessReady() = 0;
    // An entry of the child: recorded with the key "Source" set to "child".
    virtual void OnChildJournalMessage(const std::map<std::wstring, std::wstring>& message) = 0;

    virtual bool IsChildProcessRunning() const = 0;
    virtual bool HasChildMessageSender() const = 0;
    // Path of this session's journal file.
    virtual std::wstring GetJournalFilePath() const = 0;
};

} // namespace qolt
