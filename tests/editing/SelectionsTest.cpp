/*
 * Checks that a selected field, link or object stays the same item when another edit shifts the
 * positions of the items around it. Each data row builds a fresh copy of one PDF, runs steps,
 * selects an item, makes an edit in between and then deletes or renames the selection. The result
 * is judged from a saved copy: fields and links are read from it with qpdf, lines of text by
 * opening it in the window again. The rows are chosen so that an action on the old position would
 * hit a neighbour or miss, which makes the saved list differ.
 */
#include "TestRegistry.h"

#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "WindowSteps.h"
#include "qpdf/QpdfTools.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>

namespace {

// One page: a sticky note first, then text fields Alpha, Beta and Gamma and
// links to a.example and b.example, each at a place of its own; three lines
// of text far apart, each an object of the page.
QByteArray selectionsDocument()
{
    // In /Annots the note is 0, Alpha 1, Beta 2, Gamma 3, a.example 4 and b.example 5. The rows
    // count on this order: deleting the note moves each of the others down by one.
    TestPdf::Document document = TestPdf::formDocument();
    TestPdf::Page page;
    page.content = "BT /F1 12 Tf 420 700 Td (First line) Tj ET BT /F1 12 Tf 420 450 Td (Second line) Tj ET "
                   "BT /F1 12 Tf 420 200 Td (Third line) Tj ET";
    // The host is the link's identity in these tests: selectLink() and selectionsSaved() both take
    // it back out of the URI.
    const auto link = [](const char* host, double y) {
        return TestPdf::Annot{"Link", QRectF(300, y, 100, 20), 4,
                              QStringLiteral("/Border [0 0 1] /A << /S /URI /URI (https://%1/) >>").arg(host)};
    };
    page.annots = {
        TestPdf::Annot{"Text", QRectF(500, 740, 20, 20), 4, "/Contents (A note) /NM (note)"},
        TestPdf::Annot{"Widget", QRectF(72, 700, 100, 20), 4, "/FT /Tx /T (Alpha)"},
        TestPdf::Annot{"Widget", QRectF(72, 650, 100, 20), 4, "/FT /Tx /T (Beta)"},
        TestPdf::Annot{"Widget", QRectF(72, 600, 100, 20), 4, "/FT /Tx /T (Gamma)"},
        link("a.example", 700),
        link("b.example", 650),
    };
    document.pages = {page};
    return TestPdf::build(document);
}

// The saved page's fields or links in /Annots order, each as its name (the
// field's /T, the link's host) and the lower left of its rectangle.
QStringList selectionsSaved(const QString& path, const QString& kind)
{
    QStringList found;
    QPDF qpdf;
    // Keeps qpdf's warnings out of the test output; errors are still thrown.
    qpdf.setSuppressWarnings(true);
    QpdfTools::openPdfFile(qpdf, path, {});
    QPDFObjectHandle page = qpdf.getAllPages().at(0);
    QPDFObjectHandle annots = page.getKey("/Annots");
    // A page without /Annots gives a null object, so the loop doesn't run and the list is empty.
    for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
        QPDFObjectHandle annot = annots.getArrayItem(i);
        const std::string subtype = annot.getKey("/Subtype").getName();
        QString name;
        if (kind == "field" && subtype == "/Widget") {
            // Reads /T from the widget itself, which works because each field here is one object
            // with its widget. A field whose name sits on a parent would need the parent looked
            // up.
            name = QString::fromStdString(annot.getKey("/T").getUTF8Value());
        } else if (kind == "link" && subtype == "/Link") {
            name = QUrl(QString::fromStdString(annot.getKey("/A").getKey("/URI").getStringValue())).host();
        } else {
            continue;
        }
        QPDFObjectHandle rect = annot.getKey("/Rect");
        // Whole numbers print without decimals, so Beta at (72, 650) becomes "Beta@72,650". The
        // place tells a renamed field from a new one.
        found.append(QStringLiteral("%1@%2,%3")
                         .arg(name)
                         .arg(rect.getArrayItem(0).getNumericValue())
                         .arg(rect.getArrayItem(1).getNumericValue()));
    }
    return found;
}

} // namespace

// A selection in Prepare a form, Edit links or Edit objects names the item
// the user picked, whatever other edits do to the page's annotations meanwhile: the
// Delete key and Properties act on that item, or on nothing once it is gone.
class SelectionsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testMode;
    std::unique_ptr<MainWindow> m_window;
    // Counts data rows. Qt Test uses one object for the whole run, so the number keeps growing and
    // each row gets its own in-N.pdf and out-N.pdf.
    int m_files = 0;

    QByteArray steps(const QStringList& list) { return windowSteps(*m_window, list); }
    // Output that begins with "failed: " is how the tests recognise a step that didn't work.
    bool ran(const QStringList& list) { return !steps(list).startsWith("failed: "); }

    // The lines of text the saved file's first page still has as objects,
    // read back in a tab of their own.
    QStringList savedLines(const QString& path)
    {
        // The opened copy becomes the tab that the listing step looks at, so this has to be the
        // last thing a test does with its document. If opening fails, the odd entry shows up in
        // the comparison.
        if (!m_window->openFile(path)) {
            return {"(not opened)"};
        }
        QStringList found;
        const QByteArray listing = steps({"objects:1"});
        static const QRegularExpression item(QStringLiteral("rect=[-0-9.]+,([-0-9.]+),"));
        for (auto it = item.globalMatch(QString::fromLocal8Bit(listing)); it.hasNext();) {
            const double top = it.next().captured(1).toDouble();
            // The second number of rect is the distance from the top of the page. Baselines at
            // 700, 450 and 200 on a page 792 high lie 92, 342 and 592 down, so the limits 200 and
            // 450 fall between the lines.
            found.append(top < 200 ? "First" : top < 450 ? "Second" : "Third");
        }
        return found;
    }

    // Selects the link to host with the link tool; false when none goes there.
    bool selectLink(const QString& host)
    {
        DocumentTab* tab = m_window->currentTab();
        DocumentView* view = m_window->currentView();
        m_window->setTool(DocumentView::linkEdit);
        // Pages count from 0 here but from 1 in the text steps. The index is looked up at the
        // moment of selection, after the row's first steps have already moved things.
        for (const LinkInfo& link : tab->engine->links(tab->doc.docId, 0)) {
            if (QUrl(link.uri).host() == host) {
                view->selectLink(0, link.annotIndex);
                view->setFocus();
                return true;
            }
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testMode = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void aSelectionSurvivesAnotherEdit_data()
    {
        QTest::addColumn<QString>("kind");        // "field", "link" or "object"
        QTest::addColumn<QStringList>("before");  // steps before the selection
        QTest::addColumn<QString>("selected");    // the field's name, the link's host, the object's position
        QTest::addColumn<QStringList>("between"); // steps between the selection and the action
        QTest::addColumn<QString>("action");      // a step; "Del" presses Delete in the page
        QTest::addColumn<QStringList>("saved");

        const QStringList deleteNote{"comments", "cmtselect:1", "cmtdelete"};
        const QStringList fieldsLeft{"Alpha@72,700", "Gamma@72,600"};
        // Beta moves from 2 to 1 when the note goes. An action on the old index 2 would delete
        // Gamma instead.
        QTest::newRow("field, a comment deleted in the panel")
            << "field" << QStringList{"prepare.toolbar"} << "Beta" << deleteNote << "prepare.delete" << fieldsLeft;
        // The other direction: Beta is picked at 1 and the undo moves it back to 2, where index 1
        // is Alpha again.
        QTest::newRow("field, an undo brings the comment back")
            << "field" << QStringList{"prepare.toolbar"} + deleteNote << "Beta" << QStringList{"edit.undo"} << "Del"
            << fieldsLeft;
        QTest::newRow("field, a redo takes it again")
            << "field" << QStringList{"prepare.toolbar"} + deleteNote + QStringList{"edit.undo"} << "Beta"
            << QStringList{"edit.redo"} << "Del" << fieldsLeft;
        QTest::newRow("field, a field put back before it")
            << "field" << QStringList{"prepare.toolbar", "fieldselect:Alpha", "prepare.delete"} << "Beta"
            << QStringList{"edit.undo"} << "Del" << fieldsLeft;
        // The new name must turn up at Beta's place, 72,650, with the other two fields untouched.
        QTest::newRow("field, properties after a comment deleted")
            << "field" << QStringList{"prepare.toolbar"} << "Beta" << deleteNote << "fieldprops:name=Renamed"
            << QStringList{"Alpha@72,700", "Renamed@72,650", "Gamma@72,600"};
        // The tab order puts the widgets after the other annotations, in
        // the order given: Gamma, Alpha, Beta (its indexes one less once the
        // note is gone).
        const QString tabOrder = "taborder:3,1,2";
        const QStringList reorderedLeft{"Gamma@72,600", "Alpha@72,700"};
        // The order becomes note, a.example, b.example, Gamma, Alpha, Beta, so Beta goes from 2 to
        // 5 and index 2 now holds a link.
        QTest::newRow("field, the tab order set")
            << "field" << QStringList{"prepare.toolbar"} << "Beta" << QStringList{tabOrder} << "Del" << reorderedLeft;
        QTest::newRow("field, the tab order undone")
            << "field" << QStringList{"prepare.toolbar", tabOrder} << "Beta" << QStringList{"edit.undo"} << "Del"
            << fieldsLeft;
        QTest::newRow("field, the tab order redone")
            << "field" << QStringList{"prepare.toolbar", tabOrder, "edit.undo"} << "Beta"
            << QStringList{"edit.redo"} << "Del" << reorderedLeft;
        // With the note gone Alpha, Beta and Gamma are 0, 1 and 2, so "2,0,1" asks for the same
        // order as tabOrder.
        QTest::newRow("field, the tab order after a comment deleted")
            << "field" << QStringList{"prepare.toolbar"} << "Beta" << deleteNote + QStringList{"taborder:2,0,1"}
            << "prepare.delete" << reorderedLeft;
        QTest::newRow("field, properties after the tab order")
            << "field" << QStringList{"prepare.toolbar"} << "Beta" << QStringList{tabOrder} << "fieldprops:name=Renamed"
            << QStringList{"Gamma@72,600", "Alpha@72,700", "Renamed@72,650"};
        // The undo removes the selected field itself. Delete must then do nothing, so all three
        // original fields stay.
        QTest::newRow("field, gone with an undo")
            << "field" << QStringList{"prepare.toolbar", "fieldrect:field.text|0|300,300,100,20"} << "Text1"
            << QStringList{"edit.undo"} << "Del" << QStringList{"Alpha@72,700", "Beta@72,650", "Gamma@72,600"};

        const QStringList linkLeft{"b.example@300,650"};
        QTest::newRow("link, a comment deleted in the panel")
            << "link" << QStringList{} << "a.example" << deleteNote << "Del" << linkLeft;
        QTest::newRow("link, an undo brings the comment back")
            << "link" << deleteNote << "a.example" << QStringList{"edit.undo"} << "Del" << linkLeft;
        QTest::newRow("link, a redo takes it again")
            << "link" << deleteNote + QStringList{"edit.undo"} << "a.example" << QStringList{"edit.redo"} << "Del"
            << linkLeft;
        // Ordering the fields moves links too: a.example goes from 4 to 1.
        QTest::newRow("link, the tab order set")
            << "link" << QStringList{} << "a.example" << QStringList{tabOrder} << "Del" << linkLeft;
        // Index 4 is a.example. While it is gone b.example is picked at 4, and the undo moves it
        // back to 5.
        QTest::newRow("link, a link put back before it")
            << "link" << QStringList{"linkdelete:1|4"} << "b.example" << QStringList{"edit.undo"} << "Del"
            << QStringList{"a.example@300,700"};

        // Objects are the page's lines of text, by position in the page's list.
        const QStringList deleteFirst{"objselect:1|0", "obj.delete"};
        // Deleting a comment doesn't renumber the objects: position 1 is the second line before
        // and after.
        QTest::newRow("object, a comment deleted in the panel")
            << "object" << QStringList{} << "1" << deleteNote << "obj.delete" << QStringList{"First", "Third"};
        QTest::newRow("object, an undo brings the comment back")
            << "object" << deleteNote << "1" << QStringList{"edit.undo"} << "Del" << QStringList{"First", "Third"};
        // With the first line gone, position 1 is the third line. The undo moves it to 2, so the
        // third line must go and not the second.
        QTest::newRow("object, an object put back before it")
            << "object" << deleteFirst << "1" << QStringList{"edit.undo"} << "Del" << QStringList{"First", "Second"};
        // Position 2 is the third line; the redo takes the first line away and moves it to 1. Only
        // the second line is left after both deletions.
        QTest::newRow("object, a redo takes the one before it again")
            << "object" << deleteFirst + QStringList{"edit.undo"} << "2" << QStringList{"edit.redo"} << "Del"
            << QStringList{"Second"};
        // The redo deletes the selected line. Delete must not then take the second line, which has
        // moved up to position 0.
        QTest::newRow("object, gone with a redo")
            << "object" << deleteFirst + QStringList{"edit.undo"} << "0" << QStringList{"edit.redo"} << "Del"
            << QStringList{"Second", "Third"};
    }
    void aSelectionSurvivesAnotherEdit()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, before);
        QFETCH(QString, selected);
        QFETCH(QStringList, between);
        QFETCH(QString, action);
        QFETCH(QStringList, saved);
        const QString input = m_dir.filePath(QStringLiteral("in-%1.pdf").arg(++m_files));
        QVERIFY(m_window->openFile(TestPdf::write(input, selectionsDocument())));
        QByteArray said = steps(before);
        QVERIFY2(!said.startsWith("failed: "), said.constData());
        if (kind == "field") {
            QVERIFY(ran({"fieldselect:" + selected}));
        } else if (kind == "object") {
            QVERIFY(ran({"objselect:1|" + selected}));
        } else {
            QVERIFY(selectLink(selected));
        }
        said = steps(between);
        QVERIFY2(!said.startsWith("failed: "), said.constData());
        if (action == "Del") {
            // Sends the key to the page view, so its own key handling is tested as well as the
            // menu commands of the other rows.
            QTest::keyClick(m_window->currentView(), Qt::Key_Delete);
        } else {
            said = steps({action});
            QVERIFY2(!said.startsWith("failed: "), said.constData());
        }
        const QString output = m_dir.filePath(QStringLiteral("out-%1.pdf").arg(m_files));
        QVERIFY(ran({"saveas:" + output}));
        // The lists are compared in order, so the /Annots order left by a tab order change is
        // checked too.
        QCOMPARE(kind == "object" ? savedLines(output) : selectionsSaved(output, kind), saved);
    }

    // One field of two widgets: a change of the second one's properties
    // keeps that widget selected.
    void theSameWidgetStaysSelectedAfterItsPropertiesChange()
    {
        TestPdf::Document document = TestPdf::formDocument("/Fields [@1]");
        // The name and type sit on this parent object, which both widgets refer to as 1, so the
        // name alone can't tell them apart; "Dup#1" picks the second.
        document.objects.append("<< /FT /Tx /T (Dup) >>");
        TestPdf::Page page;
        TestPdf::Annot first{"Widget", QRectF(72, 700, 100, 20), 4, ""};
        first.parent = 1;
        TestPdf::Annot second{"Widget", QRectF(72, 600, 100, 20), 4, ""};
        second.parent = 1;
        page.annots = {first, second};
        document.pages = {page};
        const QString input = m_dir.filePath("dup.pdf");
        QVERIFY(m_window->openFile(TestPdf::write(input, TestPdf::build(document))));
        const QByteArray said =
            steps({"prepare.toolbar", "fieldselect:Dup#1", "selected", "fieldprops:tooltip=second", "selected"});
        // SELECTED must read the same before and after. A selection restored by field name alone
        // could land on the first widget.
        QCOMPARE(said, QByteArray("SELECTED<<0:1>>\nNOTE<<Change field properties>>\nSELECTED<<0:1>>\n"));
    }
};

QUORVALE_TEST(SelectionsTest)
#include "SelectionsTest.moc"
