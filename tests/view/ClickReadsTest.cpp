#include "TestRegistry.h"

#include "CallWait.h"
#include "DocumentView.h"
#include "EngineGate.h"
#include "ProgramSources.h"
#include "TestEngine.h"
#include "TestPdf.h"
#include "ViewTestTools.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A call of the engine from the view's sources: answered through a signal
// (a request, a withdrawal, an ask), or a blocking call, which holds the
// window until the engine has ended what it is doing and answered.
const QRegularExpression clickReadsEngineCall(QStringLiteral(R"(\bengine->(\w+)\s*\()"));
const QRegularExpression clickReadsAnswered(QStringLiteral("^(request|cancel|withdraw|ask$)"));
// A handler of the user's input that the view declares.
const QRegularExpression clickReadsHandler(
    QStringLiteral(R"(\b((?:mouse|key|tablet|touch|inputMethod|contextMenu)\w*Event|wheelEvent|focusNextPrevChild)\s*\()"));
// The handlers that read no list at all, and why.
const QHash<QString, QString> clickReadsNoLists{
    {QStringLiteral("wheelEvent"), QStringLiteral("scrolls and zooms: the pages shown then are painted, which asks")},
};

// The body of DocumentView::name as defined in text, empty when text has none.
QString clickReadsBody(const QString& text, const QString& name)
{
    const QRegularExpression head(QStringLiteral(R"(\n[^\n]*\bDocumentView::%1\s*\([^)]*\)[^\n;]*\n\{)").arg(name));
    const QRegularExpressionMatch match = head.match(text);
    if (!match.hasMatch()) {
        return {};
    }
    const qsizetype end = text.indexOf(QLatin1String("\n}\n"), match.capturedEnd());
    return text.mid(match.capturedEnd(), end < 0 ? -1 : end - match.capturedEnd());
}

} // namespace

// A click acts on the lists of the page it lands on. One the view doesn't
// hold yet is read first, and while the engine ends what it is doing and
// reads it the window goes on answering; the click then acts on what was read.
class ClickReadsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestEngine> m_engine;

    // A form's page: the paragraph "Alpha", a line drawn from (100, 100) to
    // (300, 100), a link, a comment and a check box, in the page's own
    // coordinates.
    DocInfo openPage()
    {
        TestPdf::Document document = TestPdf::formDocument();
        TestPdf::Page page{{612, 792}, {QStringLiteral("Alpha")}};
        page.content = "0 0 0 RG 2 w 100 100 m 300 100 l S\n";
        page.annots = {
            {QStringLiteral("Link"), QRectF(300, 500, 100, 40), 4,
             QStringLiteral("/A << /S /URI /URI (https://example.org/) >>")},
            {QStringLiteral("Text"), QRectF(400, 300, 20, 20), 4, QStringLiteral("/NM (note) /Contents (Hi)")},
            {QStringLiteral("Widget"), QRectF(72, 400, 14, 14), 4, QStringLiteral("/FT /Btn /T (box) /V /Off")}};
        document.pages = {page};
        return m_engine->info(m_engine->openFixture(m_dir, TestPdf::build(document)));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_engine = std::make_unique<TestEngine>();
        // A click that held the window would give up after this.
        CallWait::setWaits(3000, 3000);
    }
    void cleanupTestCase()
    {
        CallWait::setWaits(-1, -1);
        m_engine.reset();
    }

    void theWindowAnswersWhileAClickWaitsForItsPage_data()
    {
        QTest::addColumn<int>("tool");
        QTest::addColumn<QPointF>("at"); // view points; an empty point is the paragraph's middle
        QTest::addColumn<QString>("acted");
        QTest::newRow("a paragraph in Edit text") << int(DocumentView::editText) << QPointF() << "editor";
        QTest::newRow("the line in Edit images & objects")
            << int(DocumentView::editObjects) << QPointF(200, 692) << "object";
        QTest::newRow("a link in link editing") << int(DocumentView::linkEdit) << QPointF(350, 272) << "link";
        QTest::newRow("a comment") << int(DocumentView::select) << QPointF(410, 482) << "comment";
        QTest::newRow("text") << int(DocumentView::select) << QPointF() << "text";
        QTest::newRow("a check box") << int(DocumentView::select) << QPointF(79, 385) << "field";
        QTest::newRow("a measure's start near the line's end")
            << int(DocumentView::measureDistance) << QPointF(303, 694) << "snapped";
    }
    void theWindowAnswersWhileAClickWaitsForItsPage()
    {
        QFETCH(int, tool);
        QFETCH(QPointF, at);
        QFETCH(QString, acted);
        const DocInfo doc = openPage();
        QVERIFY(doc.docId != 0);
        if (at.isNull()) {
            at = m_engine->textBlocks(doc.docId, 0).value(0).bounds.center();
        }
        auto view = viewAtPointScale(m_engine.get(), doc);
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->setHasForm(acted == QLatin1String("field"));
        view->setMeasureSnap(true);
        view->setTool(DocumentView::Tool(tool));
        QSignalSpy checked(view.get(), &DocumentView::fieldCheckRequested);
        const QPoint pos = viewTestPos(*view, 0, at);
        // Nothing of the page held; for text, but its comments, which the
        // select tool looks at first.
        view->pagesChanged({0});
        if (acted == QLatin1String("text")) {
            view->annotsOn(0);
        }
        bool answered = false;
        {
            EngineGate gate(*m_engine);
            QTimer meanwhile;
            meanwhile.setSingleShot(true);
            connect(&meanwhile, &QTimer::timeout, [&] {
                answered = true;
                gate.release();
            });
            meanwhile.start(20);
            viewTestMouse(*view, QEvent::MouseButtonPress, pos, Qt::LeftButton);
        }
        QVERIFY(answered);
        viewTestMouse(*view, QEvent::MouseButtonRelease, pos, Qt::NoButton);
        if (acted == QLatin1String("editor")) {
            QVERIFY(view->editingText());
        } else if (acted == QLatin1String("object")) {
            QCOMPARE(view->objectSelectionPage, 0);
        } else if (acted == QLatin1String("link")) {
            QCOMPARE(view->selectedLinkPage, 0);
        } else if (acted == QLatin1String("comment")) {
            QCOMPARE(view->selectedAnnotPage, 0);
        } else if (acted == QLatin1String("text")) {
            QCOMPARE(view->selAnchor.page, 0);
        } else if (acted == QLatin1String("field")) {
            QCOMPARE(checked.count(), 1);
        } else {
            QCOMPARE(view->strokeStart, QPointF(300, 692));
        }
        m_engine->close(doc.docId);
    }

    // Reads the view's sources and fails, naming file and line, on every
    // blocking engine call there that isn't made through ViewReads, which
    // lets the window answer while a click waits for it.
    void everyBlockingReadOfTheViewGoesThroughItsReads()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        const ProgramSources::Findings all = sources.find(
            [](const QString& line) {
                QStringList names;
                for (auto it = clickReadsEngineCall.globalMatch(line); it.hasNext();) {
                    const QString name = it.next().captured(1);
                    const bool beside = line.contains(QLatin1String("ViewReads::wait("));
                    if (!beside && !clickReadsAnswered.match(name).hasMatch()) {
                        names.append(name);
                    }
                }
                return names;
            },
            {});
        QStringList found;
        for (const QString& place : all.unexplained) {
            if (place.startsWith(QLatin1String("view/")) && !place.startsWith(QLatin1String("view/ViewReads"))) {
                found.append(place);
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }

    // Reads the view's sources and fails on every handler of the user's
    // input there (clicks, keys, Tab) whose reads aren't made beside the
    // window (ViewReads::Beside) or asked for (ViewReads::HeldOnly): a list
    // it read on the window thread would hold the window while the engine
    // ends a long job.
    void everyInputHandlerOfTheViewReadsBesideTheWindow()
    {
        const ProgramSources& sources = ProgramSources::read();
        QVERIFY2(sources.problems().isEmpty(), qPrintable(sources.problems().join(QLatin1Char('\n'))));
        QSet<QString> handlers;
        for (auto it = clickReadsHandler.globalMatch(sources.text(QStringLiteral("view/DocumentView.h"))); it.hasNext();) {
            handlers.insert(it.next().captured(1));
        }
        QVERIFY(handlers.contains(QStringLiteral("keyPressEvent")));
        QStringList found;
        for (const QString& handler : std::as_const(handlers)) {
            QString body;
            for (auto file = sources.files().cbegin(); file != sources.files().cend() && body.isEmpty(); ++file) {
                if (file.key().startsWith(QLatin1String("view/DocumentView"))) {
                    body = clickReadsBody(file.value(), handler);
                }
            }
            if (body.isEmpty()) {
                found.append(handler + QStringLiteral(": no definition found"));
                continue;
            }
            const bool scoped =
                body.contains(QLatin1String("ViewReads::Beside")) || body.contains(QLatin1String("ViewReads::HeldOnly"));
            if (scoped == clickReadsNoLists.contains(handler)) {
                found.append(handler + (scoped ? QStringLiteral(": kept as reading nothing, yet it scopes its reads")
                                               : QStringLiteral(": reads on the window thread")));
            }
        }
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QLatin1Char('\n'))));
    }
};

QUORVALE_TEST(ClickReadsTest)
#include "ClickReadsTest.moc"
