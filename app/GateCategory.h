#pragma once

#include <QString>

// The permission gate's words (MainWindow::securityAllows) for the commands
// that change a document or take its content out: every edit runner takes
// one, and a command that asks the user anything first asks the gate with it
// before that. The word is the category of the tool the command belongs to.
namespace GateCategory {

// Pages (insert, delete, rotate, move, replace, labels) and bookmarks.
inline const QString organize = QStringLiteral("organize");
// Comment tools, replies and status, imported comments, measurements.
inline const QString comment = QStringLiteral("comment");
// Filling in form fields, Fill & Sign marks, signature pictures.
inline const QString fillSign = QStringLiteral("fillsign");
// Edit a PDF: text blocks and links; the layers shown (written into the
// document).
inline const QString edit = QStringLiteral("edit");
// Edit a PDF: pictures and other page objects.
inline const QString editObjects = QStringLiteral("editobjects");
inline const QString crop = QStringLiteral("crop");
inline const QString headerFooter = QStringLiteral("headerfooter");
inline const QString watermark = QStringLiteral("watermark");
inline const QString bates = QStringLiteral("bates");
// Prepare a form: fields, their properties and tab order; flattening.
inline const QString prepareForm = QStringLiteral("prepareform");
// Redaction and removing hidden information.
inline const QString redact = QStringLiteral("redact");
// Recognising text, which adds a text layer.
inline const QString scan = QStringLiteral("scan");
// Password and certificate security: always let through, the engine asks
// for the permissions password itself.
inline const QString protect = QStringLiteral("protect");
// Pages copied out of the document (extract, split), selected text copied.
inline const QString copy = QStringLiteral("copy");
// Printing, and a summary that is a printable copy of the pages.
inline const QString print = QStringLiteral("print");
// The content exported as pictures or Office files.
inline const QString exportContent = QStringLiteral("export");
// A compressed copy.
inline const QString compress = QStringLiteral("compress");

// Changes of the pages' content that a signature never survives: a signed
// document asks before the first of them (MainWindow::signaturesAllowPageChange,
// through the edit runners' refusals). The page commands and text editing
// ask on their own: their categories also cover changes signatures allow
// (bookmarks, links, layers).
inline bool changesPageContent(const QString& category)
{
    return category == crop || category == editObjects || category == headerFooter || category == watermark ||
           category == bates || category == scan;
}

} // namespace GateCategory
