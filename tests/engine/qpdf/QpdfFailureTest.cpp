/*
 * Guards the rule that the PDF library's own words go to a log and not into the error a user
 * reads. One test runs each route of failureRoutes on a locked, a damaged and a non-PDF input and
 * searches the error for the library's phrases. Another pins the exact sentences for two failures.
 * The last reads the program's sources and lists uses of the library's text that stand outside a
 * statement writing a log, apart from the files that the two tables explain.
 */
#include "TestRegistry.h"

#include "ProgramSources.h"
#include "TestPdf.h"
#include "content/CompressOptions.h"
#include "content/QpdfToolsContent.h"
#include "links/OutlineItem.h"
#include "marks/PageMarks.h"
#include "links/QpdfToolsLinks.h"
#include "qpdf/QpdfFailure.h"
#include "qpdf/QpdfToolsPages.h"
#include "security/Redactor.h"
#include "security/Security.h"
#include "signing/QpdfToolsSignatures.h"

#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {

using Route = std::function<QString(const QByteArray& pdf, const QByteArray& password)>;

// The engine's routes that turn a failure of the PDF library into the error
// a note shows.
QMap<QString, Route> failureRoutes()
{
    // Each lambda fits a call with its own parameters to the one shape of Route and hands back
    // only the error text; what else the call yields is dropped. QMap sorts by key, so the test
    // rows come in the order of the names. A new route added here is tested without further
    // changes.
    QMap<QString, Route> routes;
    routes.insert(QStringLiteral("remove security"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        Security::removePassword(pdf, password, &error);
        return error;
    });
    routes.insert(QStringLiteral("remove hidden information"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        Redactor::sanitize(pdf, password, Redactor::SanitizeOptions{}, nullptr, &error);
        return error;
    });
    routes.insert(QStringLiteral("bookmarks"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        QpdfTools::setOutline(pdf, password, {}, &error);
        return error;
    });
    routes.insert(QStringLiteral("remove pages"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        QpdfTools::removePages(pdf, password, {0}, &error);
        return error;
    });
    routes.insert(QStringLiteral("remove watermark"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        PageMarks::removeMarks(pdf, password, PageMarks::Watermark, &error);
        return error;
    });
    routes.insert(QStringLiteral("add watermark"), [](const QByteArray& pdf, const QByteArray& password) {
        PageMarks::Options options;
        options.kind = PageMarks::Watermark;
        options.text = QStringLiteral("DRAFT");
        // This call has no error parameter: its error is a member of the result.
        return PageMarks::apply(pdf, password, options, QStringLiteral("file.pdf")).error;
    });
    routes.insert(QStringLiteral("redaction marks"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        Redactor::readMarks(pdf, password, &error);
        return error;
    });
    routes.insert(QStringLiteral("apply redactions"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        Redactor::applyMarks(pdf, password, {}, nullptr, &error);
        return error;
    });
    routes.insert(QStringLiteral("signatures"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        QList<QpdfTools::SignatureInfo> records;
        int certification = 0;
        // The records and the certification are only places for the call to write to; the test
        // looks at the error alone.
        QpdfTools::readSignatureFields(pdf, password, &records, &certification, &error);
        return error;
    });
    routes.insert(QStringLiteral("compress"), [](const QByteArray& pdf, const QByteArray& password) {
        QString error;
        QpdfTools::compressPdf(pdf, password, CompressOptions{}, nullptr, &error);
        return error;
    });
    return routes;
}

// Words of the PDF library's own messages, which only a log may show.
const QStringList libraryPhrases = {
    QStringLiteral("invalid password"), QStringLiteral("trailer dictionary"), QStringLiteral("getStreamData"),
    QStringLiteral("unfilterable"),     QStringLiteral("document:"),          QStringLiteral("(offset"),
    QStringLiteral("exception"),        QStringLiteral("qpdf"),               QStringLiteral("xref"),
    QStringLiteral("recovering"),
};

// `.what()` and qpdf's message detail are the library's text: they may stand
// only in the failure helper, in a statement that writes a log, or where the
// text is handed on to a log (the reasons below).
const QMap<QString, QString> libraryTextHandedToLogs = {
    {QStringLiteral("modules/BarcodeModule.cpp"), QStringLiteral("the module's answer, which the barcode code logs")},
    {QStringLiteral("convert/WinOcr.cpp"), QStringLiteral("logged as the recognition's cause")},
    {QStringLiteral("engine/security/ContentRewriter.cpp"), QStringLiteral("logged as the unreadable drawing")},
};

// QpdfFailure::logText outside a statement that writes a log: where its text
// is handed on to one.
const QMap<QString, QString> logTextHandedToLogs = {
    {QStringLiteral("engine/qpdf/QpdfTools.cpp"), QStringLiteral("read-back checks, which their callers log")},
    {QStringLiteral("engine/save/QpdfTools_appended.cpp"), QStringLiteral("a read-back check, which its caller logs")},
    {QStringLiteral("engine/save/PdfEngine_update.cpp"), QStringLiteral("the update's reasons, logged together")},
    {QStringLiteral("engine/PdfEngine_snapshots.cpp"), QStringLiteral("logged by the transform runner")},
    {QStringLiteral("engine/security/ContentRewriter.cpp"), QStringLiteral("logged as the unreadable drawing")},
    {QStringLiteral("engine/content/QpdfTools_compress.cpp"), QStringLiteral("logged as the compression's reason")},
};

// The statement around position at in text: from the end of the one before
// to the end of its own.
QString statementAt(const QString& text, qsizetype at)
{
    // Walks back until the character before start is a semicolon or a brace. In "{ f(e.what()); }"
    // with at on the dot, start stops right after the opening brace and end is the semicolon,
    // which gives " f(e.what())".
    qsizetype start = at;
    while (start > 0 && text.at(start - 1) != QLatin1Char(';') && text.at(start - 1) != QLatin1Char('{') &&
           text.at(start - 1) != QLatin1Char('}')) {
        --start;
    }
    // indexOf gives -1 when no semicolon follows; the statement then runs to the end of the text.
    qsizetype end = text.indexOf(QLatin1Char(';'), at);
    return text.mid(start, (end < 0 ? text.size() : end) - start);
}

// file:line of each use of pattern that no log takes and the table doesn't
// explain.
QStringList unloggedUses(const QRegularExpression& pattern, const QMap<QString, QString>& explained)
{
    const ProgramSources& sources = ProgramSources::read();
    // Starting with the problems met while reading the sources makes the test fail on them; an
    // unread source would otherwise look like one without findings.
    QStringList found = sources.problems();
    for (auto source = sources.files().cbegin(); source != sources.files().cend(); ++source) {
        const QString& file = source.key();
        const QString& text = source.value();
        // The exemption covers a whole file: once it is in the table, no use in it is listed. The
        // failure helper is exempt because it is where the library's text is meant to be taken.
        if (file == QLatin1String("engine/qpdf/QpdfFailure.cpp") || explained.contains(file)) {
            continue;
        }
        // The loop header has no step because next() in the body moves on. It has to run before
        // the continue below, or the loop would stay on one match.
        for (auto match = pattern.globalMatch(text); match.hasNext();) {
            const qsizetype at = match.next().capturedStart();
            // On the first line lastIndexOf finds no line break and gives -1, so adding 1 yields
            // 0, the start of the text.
            const qsizetype lineStart = text.lastIndexOf(QLatin1Char('\n'), at) + 1;
            // Passes over a match only when its line begins with a comment sign; code with a
            // comment after it is still checked.
            if (text.mid(lineStart, at - lineStart).trimmed().startsWith(QLatin1String("//"))) {
                continue;
            }
            // The whole statement is searched, not just the line, since a call that writes a log
            // may be spread over several lines.
            if (!statementAt(text, at).contains(QLatin1String("appendLog("))) {
                found.append(QStringLiteral("%1:%2").arg(file).arg(text.left(at).count(QLatin1Char('\n')) + 1));
            }
        }
    }
    return found;
}

} // namespace

class QpdfFailureTest : public QObject
{
    Q_OBJECT

private slots:
    void notesNeverCarryTheLibrarysText_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        // Locked with the passwords "user" and "owner", so the "wrong" given below matches neither
        // of them.
        const QByteArray locked = TestPdf::encrypt(TestPdf::pages(1), QStringLiteral("user"), QStringLiteral("owner"));
        // Begins like a PDF but has no cross-reference table, no trailer and no object 2, which
        // the catalog names as its pages. Rebuilding the table by a scan therefore still finds no
        // page.
        const QByteArray damaged("%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\nnothing more");
        const QList<QString> routes = failureRoutes().keys();
        // Three rows for each route: the ten routes above make 30 rows.
        for (const QString& route : routes) {
            QTest::addRow("%s, wrong password", qPrintable(route)) << route << locked << QByteArray("wrong");
            QTest::addRow("%s, damaged", qPrintable(route)) << route << damaged << QByteArray();
            QTest::addRow("%s, not a PDF", qPrintable(route)) << route << QByteArray("not a document") << QByteArray();
        }
    }

    void notesNeverCarryTheLibrarysText()
    {
        QFETCH(QString, route);
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        // The row carries the route's name instead of the function, and the name is looked up in a
        // map built anew. An unknown name would give an empty function, which throws when called,
        // so the names are taken from the same map.
        const QString error = failureRoutes().value(route)(pdf, password);
        // Callers see a failure only through this text, so an empty error would pass for success.
        QVERIFY2(!error.isEmpty(), "a failure reads as nothing to do");
        for (const QString& phrase : libraryPhrases) {
            QVERIFY2(!error.contains(phrase, Qt::CaseInsensitive), qPrintable(error));
        }
        // A full stop at the end is expected of a sentence written for the user.
        QVERIFY2(error.endsWith(QLatin1Char('.')), qPrintable(error));
    }

    void sentencesSayWhatFailed_data()
    {
        QTest::addColumn<QByteArray>("pdf");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QString>("sentence");
        // Both rows go through removePages, so the sentences differ only by the cause of the
        // failure.
        QTest::newRow("wrong password")
            << TestPdf::encrypt(TestPdf::pages(1), QStringLiteral("user"), QStringLiteral("owner"))
            << QByteArray("wrong") << "The document's password wasn't accepted, so nothing was changed.";
        QTest::newRow("not a PDF") << QByteArray("not a document") << QByteArray()
                                   << "The document is damaged beyond repair, so nothing was changed.";
    }

    void sentencesSayWhatFailed()
    {
        QFETCH(QByteArray, pdf);
        QFETCH(QByteArray, password);
        QFETCH(QString, sentence);
        QString error;
        // The result must be empty as well, so a caller that looks only at the returned bytes also
        // notices the failure.
        QVERIFY(QpdfTools::removePages(pdf, password, {0}, &error).isEmpty());
        QCOMPARE(error, sentence);
    }

    void libraryTextReachesOnlyLogs()
    {
        // The dot or arrow belongs to what() alone; getMessageDetail() matches wherever it stands.
        // A hit is shown as file:line in the failure message below.
        const QStringList what =
            unloggedUses(QRegularExpression(QStringLiteral(R"((\.|->)what\(\)|getMessageDetail\(\))")),
                         libraryTextHandedToLogs);
        QVERIFY2(what.isEmpty(), qPrintable(QStringLiteral("library text that may reach a note (use QpdfFailure): ") +
                                            what.join(QStringLiteral(", "))));
        // logText returns the library's words too, so its uses get the same scan, with a table of
        // explained files of their own.
        const QStringList logText =
            unloggedUses(QRegularExpression(QStringLiteral(R"(QpdfFailure::logText\()")), logTextHandedToLogs);
        QVERIFY2(logText.isEmpty(), qPrintable(QStringLiteral("library text outside a log: ") +
                                               logText.join(QStringLiteral(", "))));
    }
};

QUORVALE_TEST(QpdfFailureTest)
#include "QpdfFailureTest.moc"
