// The program's OpenChecks: each look is made by the qpdf module, opened on
// the first of them, so that the program starts without qpdf. Without the
// module a look ends as it does when qpdf can't read the document, with the
// sentence naming what is missing in "qpdf.log". The program links this file
// in place of OpenChecks.cpp.
#include "OpenChecks.h"

#include "OpenDocument.h"
#include "program/AppData.h"

#include "modules/QpdfModule.h"

namespace {

// The module, or null with the sentence after label in "qpdf.log".
QpdfModule::Module* checksModule(const QString& label)
{
    QString missing;
    QpdfModule::Module* module = QpdfModule::module(&missing);
    if (!module) {
        AppData::appendLog(QStringLiteral("qpdf.log"), QStringLiteral("%1: %2").arg(label, missing));
    }
    return module;
}

} // namespace

bool OpenChecks::fieldTreeWithinCap(const OpenDocument& record, qint64 cap)
{
    QpdfModule::Module* module = checksModule(QStringLiteral("field tree of %1").arg(record.path));
    return !module || module->fieldTreeWithinCap(record, cap);
}

OpenChecks::PageCopies OpenChecks::pagesListedTwice(const OpenDocument& record, const QString& path,
                                                    const QByteArray& password,
                                                    const std::function<QByteArray()>& unchanged)
{
    QpdfModule::Module* module = checksModule(QStringLiteral("pages listed twice not looked for in %1").arg(path));
    return module ? module->pagesListedTwice(record, path, password, unchanged) : PageCopies();
}
