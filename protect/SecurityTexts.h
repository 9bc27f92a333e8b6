#pragma once

#include "security/Security.h"

#include <QString>
#include <QStringList>

// The texts the security commands show, apart from the commands themselves.

namespace SecurityTexts {

// What the PDF permission bits forbid, one word per clear bit, in the bar's
// order: printing (0x4), copying (0x10), changes (0x8), comments (0x20),
// filling in forms (0x100).
QStringList securityBarWords(quint32 permissions);

// The security bar's rich text: empty without words and without idName (no
// bar); otherwise "This document is protected." or, with the name of the
// digital ID that opened it (escaped), that it is encrypted with
// certificates, then what it forbids.
QString securityBarText(const QStringList& words, const QString& idName);

// The lines of the security properties, blank lines included, for info and
// the name of the digital ID that opened the document (empty for none).
QStringList securityPropertiesLines(const Security::Info& info, const QString& openedWith);

} // namespace SecurityTexts
