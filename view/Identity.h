#pragma once

#include <QList>
#include <QString>
#include <QStringList>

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

// First and last name joined by a blank, trimmed: either alone when the
// other is empty.
QString fullName();

// What a field editor offers while the user types, best first: the full
// name, every detail in the order of fields(), and "city, state zip" when
// city and state are set; no empty or repeated entries. The detail that the
// field's name or tooltip asks for (the first rule that matches them) comes
// first.
QStringList suggestions(const QString& fieldName, const QString& tooltip);

} // namespace Identity
