#pragma once
// What the small stand-in family editors of the tests share. Each is copied into a folder of the
// test's own as "AppComponentEditor.exe"; it reads its behaviour from the file "behaviour" beside
// it and leaves its records there:
//   pid            its process id, written first
//   argv.json      {"program": argv[0], "args": [argv[1], ...]}
//   received.jsonl one line per message received
#include "qolt/IProcessServerEventHandle.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>

namespace corvid::test::peer {

enum class Arguments { AsGiven, Trimmed };

// Right after the application object: ignores SIGPIPE (the host may drop the pipe behind our
// output at any time), writes pid and argv.json; the arguments as recorded.
QStringList Begin(int argc, char** argv, Arguments form);

// The lines of the behaviour file, empty when there is none.
QList<QByteArray> BehaviourLines();

// Appends one line to received.jsonl.
void AppendRecord(const QJsonObject& record);

// The record of a message: its function type, operation and content class (empty for none).
QJsonObject MessageRecord(int functionType, qolt::OperationType operation, const qolt::NdbObject* message);

using Receiver = std::function<void(int functionType, qolt::OperationType, qolt::OwnerPtr<qolt::NdbObject>)>;

// Registers under appName, hands what function types 2, 3 and 4 receive to receive, and listens.
bool Serve(const QString& appName, const Receiver& receive);

} // namespace corvid::test::peer
