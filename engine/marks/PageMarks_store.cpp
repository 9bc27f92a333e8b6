// PageMarks: the marks a document holds: listing their kinds, reading their settings, removing them.
#include "marks/PageMarksDraw.h"

#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfTools.h"

#include <QJsonDocument>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>

namespace {

// A kind left out of this list would never be reported by listKinds, which also uses its length to
// know when to stop.
const PageMarks::Kind storeKinds[] = {PageMarks::Header, PageMarks::Watermark, PageMarks::Background,
                                      PageMarks::Bates};

// The kind with the slash that PDF names begin with, the form handed to isMark and
// rebuildContents.
QString storeName(PageMarks::Kind kind)
{
    return QLatin1Char('/') + PageMarks::kindName(kind);
}

} // namespace

// Gives each kind once, in the order met in the pages. A document that cannot be opened gives an
// empty list, the same as one without marks.
QList<PageMarks::Kind> PageMarks::listKinds(const QByteArray& pdf, const QByteArray& password)
{
    QList<Kind> kinds;
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        for (QPDFObjectHandle page : QpdfTools::allPages(qpdf)) {
            for (QPDFObjectHandle item : contentItems(page)) {
                for (Kind kind : storeKinds) {
                    if (!kinds.contains(kind) && isMark(item, storeName(kind))) {
                        kinds.append(kind);
                    }
                }
                // Once every kind has been seen, the remaining pages can add nothing and are not
                // looked at.
                if (kinds.size() == int(std::size(storeKinds))) {
                    return kinds;
                }
            }
        }
    } catch (...) {
        // The kinds found before the damage are still true.
    }
    return kinds;
}

// The first mark of the kind in page order decides; settings on later pages are not compared. When
// the result is false, options is left as it was.
bool PageMarks::readOptions(const QByteArray& pdf, const QByteArray& password, Kind kind, Options* options)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        const QString name = storeName(kind);
        for (QPDFObjectHandle page : QpdfTools::allPages(qpdf)) {
            for (QPDFObjectHandle item : contentItems(page)) {
                if (!isMark(item, name)) {
                    continue;
                }
                QPDFObjectHandle settings = item.getDict().getKey("/QuorvaleMarkSettings");
                // A mark without stored settings still counts as found: the caller's options stay
                // as they are apart from the kind.
                if (settings.isString()) {
                    // Text that is no JSON object reads as an empty object.
                    const QJsonDocument json =
                        QJsonDocument::fromJson(QpdfTools::textValue(settings).toUtf8());
                    *options = Options::fromJson(json.object());
                }
                // Set after the JSON is read, because a missing or unknown stored kind would read
                // as Header; the mark's own name decides.
                options->kind = kind;
                return true;
            }
        }
    } catch (...) {
        // A document that does not read has no mark to tell of.
    }
    return false;
}

// There are three outcomes: the new document; empty bytes with error untouched when no page holds
// such a mark; empty bytes with error set when it failed. Callers need error to tell the last two
// apart.
QByteArray PageMarks::removeMarks(const QByteArray& pdf, const QByteArray& password, Kind kind,
                                  QString* error)
{
    try {
        QPDF qpdf;
        QpdfTools::openPdf(qpdf, pdf, password);
        const QString name = storeName(kind);
        bool removed = false;
        for (QPDFObjectHandle page : QpdfTools::allPages(qpdf)) {
            bool holds = false;
            // The page's items are all looked through before anything is changed, and only pages
            // holding the mark are rebuilt.
            for (QPDFObjectHandle item : contentItems(page)) {
                holds = holds || isMark(item, name);
            }
            if (holds) {
                rebuildContents(qpdf, page, name, QPDFObjectHandle(), false);
                removed = true;
            }
        }
        // Writing is skipped when nothing was removed, so an unchanged document is never returned
        // as a new one.
        return removed ? QpdfTools::writePdf(qpdf) : QByteArray();
    } catch (const std::exception& e) {
        // Never empty, which would read as "nothing to remove".
        const QString sentence = QpdfFailure::logged(QStringLiteral("qpdf.log"), QStringLiteral("page marks removal"),
                                                     e, QStringLiteral("nothing was removed"));
        if (error) {
            *error = sentence;
        }
    } catch (...) {
        // Reached only by exceptions not derived from std::exception, which carry no message to
        // log.
        if (error) {
            *error = QStringLiteral("unknown exception");
        }
    }
    return {};
}
