#include "TestRegistry.h"

#include "CapturedOutput.h"
#include "MainWindow.h"
#include "ModalAnswers.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QAction>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Every step word of the screenshot mode belongs to at most one place: one
// area handler, or the dispatcher's own steps, or a registered action. Since
// the dispatcher asks the areas before its own steps, a word that two of them
// took would silently change meaning with the order; this offers every word
// to every area handler and checks who takes it.
namespace {

// The order in which the dispatcher must ask the areas.
const QStringList expectedAreas = {"edit",    "object",  "export",  "office", "create",  "ocr",
                                   "sign",    "protect", "measure", "form",   "prepare", "comment"};

// The steps that run an action's own command under the action's id.
const QStringList actionSteps = {"protect.remove", "protect.unlock", "protect.properties", "redact.apply"};

} // namespace

class AutomationVocabularyTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;

    // The areas whose handler reports the step as its own; the lines the
    // steps print are kept off the test's output.
    static QStringList claimsOf(MainWindow& window, const QString& step)
    {
        const ModalAnswers noAnswers({});
        const CapturedOutput out(stdout);
        QStringList claims;
        for (const MainWindow::AreaTestHandler& handler : MainWindow::areaTestHandlers()) {
            bool handled = false;
            handler.run(window, step, &handled);
            if (handled) {
                claims.append(QString::fromLatin1(handler.area));
            }
        }
        return claims;
    }

    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
        // One window for every word: on the Home tab the steps find nothing
        // to change.
        m_window = std::make_unique<MainWindow>();
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_testMode.reset();
    }

    void theAreasAreAskedInTheirFixedOrder()
    {
        QStringList areas;
        for (const MainWindow::AreaTestHandler& handler : MainWindow::areaTestHandlers()) {
            areas.append(QString::fromLatin1(handler.area));
        }
        QCOMPARE(areas, expectedAreas);
    }

    // Words with harmless arguments, each with the one area that takes it on
    // the Home tab (none for the dispatcher's own steps, and for the protect
    // and measure steps that need a document).
    void everyStepWordHasOnePlace_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("area");
        const auto rows = [](const char* area, const QStringList& steps) {
            for (const QString& step : steps) {
                QTest::newRow(qPrintable(step)) << step << QString::fromLatin1(area);
            }
        };
        rows("edit", {"nextlink:", "linkrect:1|0,0,9,9", "links:1", "linkclick:1|0", "linkedit:1|0",
                      "linkmove:1|0|0,0,9,9", "linkdrag:1|0|0|1,1", "textruns:1", "textblocks:1", "textshow:1|x",
                      "typetext:1|x|y", "edittext:1|x|y", "alltools:no.such.tool", "alltoolslist", "pagemark:{}",
                      "markdialog:Header|new|" + file("mark.png"), "batesfiles:{}", "pagemarkremove:Header",
                      "pagemarks", "linkdelete:1|0", "outline", "bmselect:x", "bmrename:x", "bmmove:after|x",
                      "linkshot:" + file("link.png") + "|page|1|visible", "bmdelete"});
        rows("object", {"objects:1", "objselect:1|0", "objdrag:0|1,1||", "objrelease", "objmenu", "objkey:A",
                        "nextcrop:", "cropshot:", "cropdrag:1|0,0,9,9", "pageboxes:1"});
        rows("export", {"nextcompress:", "compressshot:", "nextexport:", "exportshot:"});
        rows("office", {"nextoffice:", "officeshot:", "officestop", "officewait:0"});
        rows("create", {"openprinted:" + file("none.pdf") + "|t", "nextcreate:", "createshot:", "createstop",
                        "createwait:0"});
        rows("ocr", {"nextocr:", "ocrshot:", "ocrwait:0", "ocrlangs", "pageinfo:1"});
        rows("sign", {"signid:", "importid:" + file("none.pfx") + "|x", "signwith:", "signbox:1|0,0,9,9",
                      "certifybox:1|0,0,9,9", "signfield:x", "fillsig:signature|type|x|1|0,0",
                      "sigreport:" + file("report.txt"), "timestamp:off", "validate", "trustcert:0",
                      "signedversion:0", "signshot:" + file("sign.png") + "|90,40|x|name",
                      "idshot:" + file("ids.png"), "makershot:" + file("maker.png") + "|signature|type|x"});
        rows("protect", {"protect.remove", "protect.unlock", "protectshot:password|" + file("protect.png"),
                         "protect.properties", "trytool:sign", "redact.look:none", "redact.apply"});
        rows("measure", {"measure.snapoff", "compare:" + file("none.pdf") + "|" + file("none.pdf") + "|0",
                         "opacity:1"});
        rows("form", {"fields", "fieldclick:x", "type:x", "pick:0", "commitfield", "editor", "completer", "formbar",
                      "identity:name=Ann", "fillsize:10"});
        rows("prepare", {"fieldselect:x", "fieldprops:x=y", "propshot:" + file("field.png"), "taborder:0",
                         "tabshot:" + file("tabs.png"), "fieldrect:x|1|0,0,9,9", "align:left", "prepfields",
                         "selected"});
        rows("comment", {"comments", "cmtlist", "cmtsearch:x", "cmtsort:author", "cmtfilter:clear", "cmtselect:1",
                         "cmtreply:x", "cmtstatus:Accepted", "cmtmark", "cmtdelete",
                         "exportcmt:xfdf|" + file("comments.xfdf"), "importcmt:" + file("none.xfdf"),
                         "summarize:list", "layers", "layerslist", "layer:x=on", "layersreset", "labels:1,1,D,,1",
                         "labelsprint"});
        rows("", {"protect.password:", "protect.certificate:", "protect.remove:x", "protect.info", "securitybar",
                  "redact.box:0|0,0,9,9", "redact.pages:1", "redact.find:patterns|x|0|0", "redact.marks",
                  "sanitize.survey", "sanitize:links", "measure.distance:1|0,0;9,9", "measure.perimeter:1|0,0;9,9",
                  "measure.area:1|0,0;9,0;9,9", "measure.calibrate:1|0,0;9,9|1 in", "measure.setscale:1|in|1|in",
                  "erase:1|0,0;9,9", "annotmove:1|x|0,0,9,9|0,0,9,9", "markrect:1|0,0,9,9", "markline:1|0,0,9,9",
                  "annotlist:1"});
        // Words of nobody's.
        rows("", {"", "bogus", "x:", "Comments", "CMTLIST", "labels", "layer"});
        // The dispatcher's own steps.
        rows("", {"wait:0",
                  "drag:0,0,9,9",
                  "dblclick:0,0",
                  "handle:0,0,0",
                  "click:0,0",
                  "stroke:0,0;9,9",
                  "key:F9",
                  "size:800x600",
                  "find:x",
                  "nexttext:x",
                  "color:#ff0000",
                  "stamp:Approved",
                  "quick:copy",
                  "quickshown",
                  "annots",
                  "pagebox:1",
                  "nextpath:x",
                  "nextpaths:x",
                  "save",
                  "saveas:x",
                  "reopen",
                  "closetab",
                  "modified",
                  "pagetext",
                  "orgselect:1",
                  "orgmove:0",
                  "attach:open|0",
                  "print:|x",
                  "shotnow:x",
                  "shotloupe:x",
                  "printshot:|x",
                  "props:x",
                  "prefs:x",
                  "about:x",
                  "legal:x",
                  "set:a=b",
                  "startupcheck:never",
                  "updatecheck",
                  "updatecheckquiet",
                  "clipimage:x",
                  "clipset:x",
                  "clip",
                  "icons",
                  "crashnow"});
    }
    void everyStepWordHasOnePlace()
    {
        QFETCH(QString, step);
        QFETCH(QString, area);
        QCOMPARE(claimsOf(*m_window, step), area.isEmpty() ? QStringList() : QStringList{area});
        // No step of an area is an action id, and none opened a tab.
        QCOMPARE(m_window->action(step) != nullptr, actionSteps.contains(step));
        QCOMPARE(m_window->findChild<QTabWidget*>("tabs")->count(), 1);
    }

    // With a document, the steps that need one belong to their area alone.
    void documentStepsBelongToTheirAreaWithADocument_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("area");
        for (const char* step : {"protect.info", "securitybar", "redact.marks", "sanitize.survey"}) {
            QTest::newRow(step) << QString::fromLatin1(step) << "protect";
        }
        for (const char* step : {"annotlist:1", "erase:1|", "measure.setscale:1|in|1|in"}) {
            QTest::newRow(step) << QString::fromLatin1(step) << "measure";
        }
        for (const char* step : {"bogus", "modified", "pagetext", "annots", "labels"}) {
            QTest::newRow(step) << QString::fromLatin1(step) << QString();
        }
    }
    void documentStepsBelongToTheirAreaWithADocument()
    {
        QFETCH(QString, step);
        QFETCH(QString, area);
        MainWindow window;
        QVERIFY(window.openFile(TestPdf::write(file("one-page.pdf"), TestPdf::pages(1))));
        QCOMPARE(claimsOf(window, step), area.isEmpty() ? QStringList() : QStringList{area});
    }

    // The registered actions run as steps through the dispatcher's last
    // resort: no area takes their ids, except the protect steps that run the
    // action's own command.
    void noAreaTakesAnActionId()
    {
        QStringList ids = m_window->actionRegistry.keys();
        ids.sort();
        QVERIFY(ids.size() > 100);
        QStringList taken;
        for (const QString& id : std::as_const(ids)) {
            const QStringList claims = claimsOf(*m_window, id);
            if (!claims.isEmpty()) {
                taken.append(id + " by " + claims.join(QLatin1Char(',')));
            }
        }
        QStringList expected;
        for (const QString& id : actionSteps) {
            expected.append(id + " by protect");
        }
        expected.sort();
        QCOMPARE(taken, expected);
    }
};

QUORVALE_TEST(AutomationVocabularyTest)
#include "AutomationVocabularyTest.moc"
