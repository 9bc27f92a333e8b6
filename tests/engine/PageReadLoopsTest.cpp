/*
 * Finds loops by matching patterns in source text, not by parsing C++. codeOnly blanks comments
 * and literals without moving anything, so a position in its result still tells the line in the
 * file. readingFunctions gathers the file's own functions that read a page, loopBodies marks off
 * the loops, and loopReads joins the two into places spelled as in the keptLoops table. One test
 * runs this on small samples, the other on the program's sources, where a place found but not
 * listed fails, and so does a place listed but no longer found.
 */
#include "TestRegistry.h"

#include "ProgramSources.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

// Reads the program's sources (not the tests) and fails, naming file and
// line, on every loop that makes one of the engine's blocking one-page reads
// a turn, unless listed below. Over a document's pages such a loop pays a
// round trip through the engine's queue for each page and leaves the
// page-text children out: whole-document reads go through the range calls
// (readPageTexts, textBlocksOfPages, annotationsOfPages). A read is seen in
// the loop's body itself and in a function of the same file that the body
// calls; each listed place says why its loop may read one page a turn.
namespace {

// The engine's blocking calls that read one page.
const char* const pageReadCalls[] = {
    "pageText",       "pageTextInfo",     "textRuns",        "textBlocks",     "placedPictures",
    "pagePictures",   "renderWithoutText", "renderForPrint", "formFields",     "fieldDefs",
    "detectFields",   "annotations",      "annotKey",        "annotSpec",      "annotFile",
    "commentThread",  "annotationPlaces", "links",           "linkDef",        "contentBox",
    "contentBounds",  "pageObjects",      "snapPoints",      "measurementPoints", "drawingScale",
    "imageFile",      "inkTouching",      "pageProfile",     "comparisonPicture",
};

// An exception to the rule. Only place takes part in the comparison; reason is there for whoever
// reads the table.
struct KeptLoop
{
    const char* place; // "file: read" or "file: function()" that reads
    const char* reason;
};

// A place must equal, letter for letter, the key loopReads makes. It names a file and a read, not
// one loop, so an entry covers every loop of that file with the same read. A function that makes
// three reads needs three entries, as readPage() has here.
const KeptLoop keptLoops[] = {
    {"convert/OfficeJob.cpp: readPage(): textRuns",
     "Word: a page's runs, read beside its background, which is drawn and costs far more"},
    {"convert/OfficeJob.cpp: readPage(): placedPictures",
     "Word: a page's pictures, encoded and written before the next page's are read"},
    {"convert/OfficeJob.cpp: readPage(): renderWithoutText",
     "Word and PowerPoint: each page's background is drawn, which costs far more than the call"},
    {"convert/OcrJob.cpp: handlePage(): pageTextInfo",
     "recognizing a page costs seconds; the call is nothing beside it"},
    {"convert/ConvertCommands_export.cpp: pagePictures",
     "each page's stored pictures are written before the next page's are read, so they never pile up"},
    {"convert/ConvertCommands_export.cpp: renderForPrint",
     "a page drawn and written at a time: the drawing is the cost, and pictures never pile up"},
    {"pages/PrintDialog.cpp: previewImage(): renderForPrint", "the pages of the sheet on show, each drawn"},
    {"pages/PrintDialog.cpp: printPlacement(): renderForPrint", "a page drawn onto the printer at a time"},
    {"forms/FormCommands_prepareorder.cpp: detectFields",
     "field detection draws each page it looks at, beside the window, and looks at the first 100 only"},
    {"forms/FormCommands_prepare.cpp: fieldDefs", "one read for each field placed or changed, not each page"},
    {"forms/FormCommands_runners.cpp: formFields",
     "only the pages that carry a widget, each read costing the form's lookups of its widgets, far more "
     "than the call; after a round of calculations, only the pages that show a written field"},
    {"forms/FormCommands_runners.cpp: formPassReread(): formFields",
     "the rounds of field calculation after the first, each over the pages that show a field the last wrote"},
    {"view/DocumentView_text.cpp: pageTextData(): pageText",
     "the selected pages' kept text; a copy reads the whole selection through queued requests first"},
    {"editing/EditingCommands_steps.cpp: linkDef", "a scripted test step listing one page's links"},
    {"forms/FormCommands_steps.cpp: formFields", "a scripted test step printing every field"},
    {"protect/ProtectCommands_securitysteps.cpp: annotations", "a scripted test step counting redaction marks"},
    {"signatures/SignCommands_steps.cpp: formFields", "a scripted test step finding a signature field by name"},
    {"system/CoreTestSteps_pictures.cpp: annotations", "a scripted test step printing every comment"},
};

// The text with comments, strings and character literals made blanks, line
// breaks kept, so that positions and line numbers stay.
QString codeOnly(const QString& text)
{
    // The scan below reads text and writes only to this copy, so blanks already made can't change
    // how the rest is understood. Characters are replaced one for one, which keeps the length.
    QString code = text;
    const qsizetype size = code.size();
    const auto blank = [&code](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            if (code[i] != QLatin1Char('\n')) {
                code[i] = QLatin1Char(' ');
            }
        }
    };
    for (qsizetype i = 0; i < size;) {
        const QChar c = text.at(i);
        const QChar next = i + 1 < size ? text.at(i + 1) : QChar();
        // Comments are tested before quotes, so an apostrophe or quotation mark inside a comment
        // doesn't open a literal. A comment with no end runs to the end of the text.
        if (c == QLatin1Char('/') && next == QLatin1Char('/')) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), i);
            const qsizetype to = end < 0 ? size : end;
            blank(i, to);
            i = to;
        } else if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype to = end < 0 ? size : end + 2;
            blank(i, to);
            // An apostrophe right after a letter or digit, as in 1'000, is a digit separator and
            // opens no literal.
            i = to;
        } else if (c == QLatin1Char('"') ||
                   (c == QLatin1Char('\'') && (i == 0 || !text.at(i - 1).isLetterOrNumber()))) {
            qsizetype j = i + 1;
            while (j < size && text.at(j) != c) {
                // A backslash takes the next character with it, so the escaped quote in "a\"b"
                // doesn't end the string. The step of two can pass the end of the text, hence the
                // std::min below.
                j += text.at(j) == QLatin1Char('\\') ? 2 : 1;
            }
            // The quotes themselves stay; only what stands between them is blanked.
            blank(i + 1, std::min(j, size));
            i = j + 1;
        } else {
            ++i;
        }
    }
    return code;
}

// The position just past the bracket that closes the one at open.
qsizetype closing(const QString& code, qsizetype open)
{
    // Only brackets of the opener's kind are counted; others between them are passed over. With
    // literals blanked beforehand, a bracket in a string can't upset the count. For "(a(b))" from
    // 0 the depth goes 1, 2, 1, 0 and the result is 6.
    const QChar opener = code.at(open);
    const QChar closer = opener == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char('}');
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        if (code.at(i) == opener) {
            ++depth;
        } else if (code.at(i) == closer && --depth == 0) {
            return i + 1;
        }
    }
    // A bracket that is never closed reaches to the end of the code.
    return code.size();
}

// Where each loop's body starts and ends: the statement after a for or
// while header, or a do's block.
QList<QPair<qsizetype, qsizetype>> loopBodies(const QString& code)
{
    // A match covers only the loop's head, so the search goes on inside the body and a nested loop
    // gets an entry of its own, within the outer one's range.
    static const QRegularExpression head(QStringLiteral(R"(\b(?:for|while)\s*\(|\bdo\s*\{)"));
    QList<QPair<qsizetype, qsizetype>> bodies;
    for (auto it = head.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        // Both forms of the pattern end in their bracket: the header's round one, or the curly one
        // that opens a do's block.
        qsizetype start = found.capturedEnd() - 1;
        if (code.at(start) == QLatin1Char('(')) {
            // Skipping the header leaves its calls out of the body. This is what spares a range
            // loop, whose range is read once, but it also leaves out a condition that runs each
            // turn.
            start = closing(code, start);
            while (start < code.size() && code.at(start).isSpace()) {
                ++start;
            }
        }
        if (start >= code.size()) {
            continue;
        }
        // Without braces the body ends at the first semicolon. The while that closes a do block
        // matches as a loop too, but its body starts at the semicolon itself and so is empty.
        const qsizetype end =
            code.at(start) == QLatin1Char('{') ? closing(code, start) : code.indexOf(QLatin1Char(';'), start);
        bodies.append({start, end < 0 ? code.size() : end});
    }
    return bodies;
}

const QRegularExpression& pageReadPattern()
{
    static const QRegularExpression pattern = [] {
        QStringList names;
        for (const char* call : pageReadCalls) {
            names.append(QString::fromLatin1(call));
        }
        // The receiver is a name containing "engine" or "Engine", with or without empty
        // parentheses: engine->, m_engine. and engine(). all fit. The bracket demanded after the
        // call's name keeps textBlocks from matching textBlocksOfPages. Capture 1 is the call's
        // name.
        return QRegularExpression(QStringLiteral(R"(\w*[eE]ngine\w*\s*(?:\(\s*\))?\s*(?:->|\.)\s*(%1)\s*\()")
                                      .arg(names.join(QLatin1Char('|'))));
    }();
    return pattern;
}

// The functions defined in the file (at the start of a line) whose bodies
// make one-page reads, with the reads each makes.
QHash<QString, QStringList> readingFunctions(const QString& code)
{
    // Captures the bare name before the bracket, without its class. Indented definitions don't
    // match, as the line must start with a letter.
    static const QRegularExpression definition(
        QStringLiteral(R"(^[A-Za-z][\w:<>,*& ]*?\b(\w+)\s*\()"), QRegularExpression::MultilineOption);
    static const QRegularExpression beforeBody(
        QStringLiteral(R"(\s*(?:const\s*)?(?:override\s*)?(?:noexcept\s*)?\{)"));
    // A line such as "else if (x) {" has the shape of a definition named "if"; these words are
    // sorted out by name.
    static const QSet<QString> statements{"if", "for", "while", "switch", "return"};
    QHash<QString, QStringList> functions;
    for (auto it = definition.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        if (statements.contains(found.captured(1))) {
            continue;
        }
        const qsizetype afterParameters = closing(code, found.capturedEnd() - 1);
        // Anchored right behind the parameters, so a declaration, which goes on with a semicolon,
        // or a plain call isn't taken for a definition.
        const QRegularExpressionMatch body =
            beforeBody.match(code, afterParameters, QRegularExpression::NormalMatch,
                             QRegularExpression::AnchorAtOffsetMatchOption);
        if (!body.hasMatch()) {
            continue;
        }
        const qsizetype open = body.capturedEnd() - 1;
        const QString inside = code.mid(open, closing(code, open) - open);
        for (auto read = pageReadPattern().globalMatch(inside); read.hasNext();) {
            // The entry is made only once a read is found, so functions that read nothing never
            // appear. Functions of the same name in one file share an entry.
            QStringList& reads = functions[found.captured(1)];
            const QString name = read.next().captured(1);
            if (!reads.contains(name)) {
                reads.append(name);
            }
        }
    }
    return functions;
}

// Every one-page read a loop of the file makes, as "place" -> "file:line".
QMultiHash<QString, QString> loopReads(const QString& file, const QString& text)
{
    // Everything below works on the blanked code, so that the positions of loops, functions and
    // reads all fit together.
    const QString code = codeOnly(text);
    const QHash<QString, QStringList> functions = readingFunctions(code);
    QMultiHash<QString, QString> found;
    QSet<QString> seen; // a read inside nested loops counts once
    // Position and name together tell reads apart: a call in an inner loop is met again in the
    // outer loop's body at the same position and dropped, while two reads made by one called
    // function share a position but differ in name.
    const auto note = [&](qsizetype at, const QString& what) {
        const QString made = QString::number(at) + QLatin1Char(' ') + what;
        if (!seen.contains(made)) {
            seen.insert(made);
            // The line is one more than the number of line breaks before the position.
            found.insert(file + QStringLiteral(": ") + what,
                         QStringLiteral("%1:%2").arg(file).arg(code.left(at).count(QLatin1Char('\n')) + 1));
        }
    };
    for (const auto& [start, end] : loopBodies(code)) {
        const QString body = code.mid(start, end - start);
        for (auto it = pageReadPattern().globalMatch(body); it.hasNext();) {
            // Positions in body count from its own start, so start is added to get back to the
            // file's.
            const QRegularExpressionMatch read = it.next();
            note(start + read.capturedStart(), read.captured(1));
        }
        for (auto function = functions.cbegin(); function != functions.cend(); ++function) {
            // The lookbehind refuses longer names that end in this one and calls through an object
            // or a scope: draw(p) counts, while redraw(p), other.draw(p) and Other::draw(p) don't.
            const QRegularExpression call(QStringLiteral(R"((?<![\w.>:])%1\s*\()").arg(function.key()));
            for (auto it = call.globalMatch(body); it.hasNext();) {
                const qsizetype at = start + it.next().capturedStart();
                // The position noted is that of the call in the loop, not of the read inside the
                // function. Only functions that read directly are in the table, so a read two
                // calls away isn't followed.
                for (const QString& read : function.value()) {
                    note(at, function.key() + QStringLiteral("(): ") + read);
                }
            }
        }
    }
    return found;
}

} // namespace

class PageReadLoopsTest : public QObject
{
    Q_OBJECT

private slots:
    // The finder itself, on small sources: what it must see and what it
    // must leave.
    void loopsWithOnePageReadsAreSeen_data()
    {
        // Each sample is searched as a file named a.cpp. Expected places must be given in sorted
        // order, because the test sorts what it finds.
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("places");
        QTest::newRow("a page loop reading text") << QStringLiteral(
            "void f(){\n for (int page = 0; page < n; ++page) {\n  t += engine->pageText(id, page);\n }\n}\n")
                                                  << QStringList{"a.cpp: pageText"};
        QTest::newRow("a loop without braces, through engine()")
            << QStringLiteral("for (int p : pages)\n    all += engine().formFields(id, p);\n")
            << QStringList{"a.cpp: formFields"};
        QTest::newRow("a while loop over a member engine")
            << QStringLiteral("while (page < last) { m_engine.textRuns(id, page++); }")
            << QStringList{"a.cpp: textRuns"};
        // The closing while is met as a second loop with an empty body, so the read is still
        // reported once.
        QTest::newRow("a do loop") << QStringLiteral("do { x = engine->annotations(id, p); } while (++p < n);")
                                   << QStringList{"a.cpp: annotations"};
        // The read lies in both bodies; were it noted twice, the key would come up twice in the
        // result and the comparison would fail.
        QTest::newRow("nested loops count a read once")
            << QStringLiteral("for (a;;) { for (b;;) { engine->links(id, p); } }")
            << QStringList{"a.cpp: links"};
        QTest::newRow("a function of the file that reads, called in a loop")
            << QStringLiteral("QImage draw(int page)\n{\n    return engine->renderForPrint(id, page, 1);\n}\n"
                              "void all()\n{\n    for (int p = 0; p < n; ++p) {\n        draw(p);\n    }\n}\n")
            << QStringList{"a.cpp: draw(): renderForPrint"};
        // One call in the loop gives two places, one for each read the function makes.
        QTest::newRow("each read of such a function")
            << QStringLiteral("QImage both(int page)\n{\n    engine->textRuns(id, page);\n"
                              "    return engine->renderWithoutText(id, page, 1);\n}\n"
                              "void all()\n{\n    while (more()) {\n        both(p++);\n    }\n}\n")
            << QStringList{"a.cpp: both(): renderWithoutText", "a.cpp: both(): textRuns"};
        QTest::newRow("a read outside any loop") << QStringLiteral("x = engine->pageText(id, page);")
                                                 << QStringList();
        QTest::newRow("a read in a range loop's header, made once")
            << QStringLiteral("for (const LinkInfo& l : engine->links(id, page)) { use(l); }") << QStringList();
        QTest::newRow("a range call in a loop")
            << QStringLiteral("for (;;) { engine->textBlocksOfPages(id, pages); engine->readPageTexts(id, 0, n); }")
            << QStringList();
        QTest::newRow("reads in comments and strings")
            << QStringLiteral("for (;;) {\n // engine->pageText(id, p)\n s = \"engine->pageText(\"; /* "
                              "engine.links( */\n}")
            << QStringList();
    }
    void loopsWithOnePageReadsAreSeen()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, places);
        // keys() gives them in no fixed order and repeats a key for each of its values, so a read
        // counted too often shows.
        QStringList found = loopReads(QStringLiteral("a.cpp"), source).keys();
        found.sort();
        QCOMPARE(found, places);
    }

    void onlyListedLoopsReadOnePageATurn()
    {
        const ProgramSources& sources = ProgramSources::read();
        // If the sources weren't read properly, the searches below could pass for having seen too
        // little.
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        QHash<QString, const char*> kept;
        for (const KeptLoop& loop : keptLoops) {
            kept.insert(QString::fromLatin1(loop.place), loop.reason);
        }
        QStringList unexplained;
        QSet<QString> seen;
        for (auto file = sources.files().cbegin(); file != sources.files().cend(); ++file) {
            const QMultiHash<QString, QString> found = loopReads(file.key(), file.value());
            for (auto read = found.cbegin(); read != found.cend(); ++read) {
                // Listed places are remembered here, so that the entries no loop matched can be
                // told below.
                if (kept.contains(read.key())) {
                    seen.insert(read.key());
                } else {
                    // Drops the file from the key, since the value already starts with it. The key
                    // "a.cpp: draw(): renderForPrint" with the value "a.cpp:8" gives "a.cpp:8:
                    // draw(): renderForPrint".
                    const QString what = read.key().section(QStringLiteral(": "), 1);
                    unexplained.append(read.value() + QStringLiteral(": ") + what);
                }
            }
        }
        unexplained.sort();
        QVERIFY2(unexplained.isEmpty(), qPrintable(unexplained.join(QLatin1Char('\n'))));
        QStringList stale;
        // An entry whose loop is gone or renamed must leave the table, or it would silently excuse
        // a later loop of the same place. This is reached only when nothing is unexplained, as
        // QVERIFY2 returns on failure.
        for (auto place = kept.cbegin(); place != kept.cend(); ++place) {
            if (!seen.contains(place.key())) {
                stale.append(place.key());
            }
        }
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(PageReadLoopsTest)
#include "PageReadLoopsTest.moc"
