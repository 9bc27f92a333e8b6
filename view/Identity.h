#pragma once

#include <QList>
#include <QString>

#include <utility>

// The user's own details (name, organisation, address, phone, e-mail), kept
// only in the settings, under "identity/" followed by each detail's key.
// The preferences dialog shows and edits them; form filling offers them.
//
// GUI thread only, like every settings access.
namespace Identity {

// (key, label) of every detail, in the order the user sees them; built once.
const QList<std::pair<QString, QString>>& fields();

// The stored detail "identity/<key>", trimmed; empty when none is stored.
QString value(const QString& key);

} // namespace Identity
