/*
 * Drives the zoom box and its two buttons through a main window and checks both directions: input
 * at the controls must reach the current view's zoom and fit, and a change of the view or of the
 * tab must come back as the box's text. The PDFs are written once and shared by the tests, while
 * each test gets a new window. Tests that need a document start from openAt80.
 */
#include "TestRegistry.h"

#include "DocumentView.h"
#include "MainWindow.h"
#include "TestPdf.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

// The status bar's zoom controls: the box that shows and takes the zoom, and
// the buttons beside it.
class ZoomBoxTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_doc;
    QString m_other;
    std::unique_ptr<MainWindow> m_window;

    // The document open, its view 800 x 600 at 80 %.
    DocumentView* openAt80()
    {
        // QVERIFY returns without a value and so can't stand in this function; a failed open is
        // handed back as null, which callers check before using the view.
        if (!m_window->openFile(m_doc)) {
            return nullptr;
        }
        DocumentView* view = m_window->currentView();
        view->resize(800, 600);
        // 80% is neither an entry of the box nor a zoom that a typed text below asks for, so it
        // tells a refused text from an applied one.
        view->setZoom(0.8);
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_doc = TestPdf::write(m_dir.filePath("two.pdf"), TestPdf::pages(2));
        m_other = TestPdf::write(m_dir.filePath("one.pdf"), TestPdf::pages(1));
    }
    void init() { m_window = std::make_unique<MainWindow>(); }
    void cleanup() { m_window.reset(); }

    void theBoxOffersTheZoomsAndFits()
    {
        QComboBox* box = m_window->zoomCombo;
        QCOMPARE(box->objectName(), QStringLiteral("zoomCombo"));
        QVERIFY(box->isEditable());
        QCOMPARE(box->width(), 110);
        QStringList entries;
        for (int i = 0; i < box->count(); ++i) {
            entries.append(box->itemText(i));
        }
        QCOMPARE(entries, (QStringList{"Automatic", "Fit page", "Fit width", "Fit visible", "Fit height",
                                       "Actual size", "50%", "75%", "100%", "125%", "150%", "200%", "400%"}));
        auto* out = m_window->findChild<QToolButton*>("zoomOutButton");
        auto* in = m_window->findChild<QToolButton*>("zoomInButton");
        // The button shows the minus sign U+2212, not the hyphen used in its tooltip.
        QCOMPARE(out->text(), QString(QChar(0x2212)));
        QCOMPARE(out->toolTip(), QStringLiteral("Zoom out (Ctrl+-)"));
        QCOMPARE(in->text(), QStringLiteral("+"));
        QCOMPARE(in->toolTip(), QStringLiteral("Zoom in (Ctrl+=)"));
        // Nothing to zoom on the Home tab.
        QVERIFY(!box->isEnabled());
        QVERIFY(!in->isEnabled());
    }

    void typedTextSetsTheZoomOrChangesNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("zoom"); // 0: the fit decides
        QTest::addColumn<int>("fit");
        QTest::addColumn<QString>("shown");
        // The fit column is an int and QTest checks the type of each value streamed into a row, so
        // the enumerators are converted first.
        const int none = DocumentView::none;
        QTest::newRow("a number") << "125" << 1.25 << none << "125%";
        QTest::newRow("a percentage") << "125%" << 1.25 << none << "125%";
        QTest::newRow("a blank before the sign") << "125 %" << 1.25 << none << "125%";
        // The view keeps the exact 12.5 / 100 = 0.125; only the text is rounded, to 13%.
        QTest::newRow("a fraction rounds half away from zero") << "12.5" << 0.125 << none << "13%";
        QTest::newRow("actual size") << "Actual size" << 1.0 << none << "100%";
        QTest::newRow("a fit word") << "Fit width" << 0.0 << int(DocumentView::fitWidth) << "Fit width";
        QTest::newRow("automatic") << "Automatic" << 0.0 << int(DocumentView::automatic) << "Automatic";
        // Fit words match by case, so this one is refused and the zoom stays as it was.
        QTest::newRow("a fit word in lower case") << "fit page" << 0.8 << none << "80%";
        QTest::newRow("zero") << "0" << 0.8 << none << "80%";
        QTest::newRow("negative") << "-50" << 0.8 << none << "80%";
        QTest::newRow("a word") << "abc" << 0.8 << none << "80%";
        QTest::newRow("nothing") << "" << 0.8 << none << "80%";
        // 10000 / 100 = 100 is cut to the limit, which the box shows as 6400%, a zoom of 64.
        QTest::newRow("beyond the view's limit") << "10000" << DocumentView::maxZoom << none << "6400%";
        QTest::newRow("a number no entry has") << "300" << 3.0 << none << "300%";
        QTest::newRow("another one") << "133" << 1.33 << none << "133%";
        QTest::newRow("a percentage no entry has") << "110%" << 1.1 << none << "110%";
        // An entry begins with it ("150%"): no completion makes it that.
        QTest::newRow("the start of an entry") << "15" << 0.15 << none << "15%";
    }
    void typedTextSetsTheZoomOrChangesNothing()
    {
        QFETCH(QString, text);
        QFETCH(double, zoom);
        QFETCH(int, fit);
        DocumentView* view = openAt80();
        QVERIFY(view);
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("80%"));

        // Typed as a user types: the keys go to the box, which has the focus
        // and hands them to its field.
        QComboBox* box = m_window->zoomCombo;
        // The field still holds "80%", and the typed keys would be added to it.
        box->lineEdit()->clear();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(int(view->fit), fit);
        // Under a fit the zoom depends on the view's size, so those rows give 0 and only the fit
        // and the text are checked.
        if (zoom > 0) {
            QCOMPARE(view->zoom, zoom);
        }
        QTEST(m_window->zoomCombo->currentText(), "shown");
        // Typed texts are applied, not collected.
        QCOMPARE(m_window->zoomCombo->count(), 13);
    }

    void anEntryChosenFromTheListApplies()
    {
        DocumentView* view = openAt80();
        QVERIFY(view);
        // Emitting the signal doesn't alter the box's own text, so the text checked below must
        // come from the window's handling of it.
        emit m_window->zoomCombo->textActivated(QStringLiteral("Fit height"));
        QCOMPARE(view->fit, DocumentView::fitHeight);
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("Fit height"));
        emit m_window->zoomCombo->textActivated(QStringLiteral("200%"));
        QCOMPARE(view->zoom, 2.0);
        QCOMPARE(view->fit, DocumentView::none);
    }

    void theBoxFollowsTheViewAndItsButtonsZoom()
    {
        DocumentView* view = openAt80();
        QVERIFY(view);
        view->setFit(DocumentView::fitPage);
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("Fit page"));
        view->setZoom(1.5);
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("150%"));

        m_window->findChild<QToolButton*>("zoomInButton")->click();
        QCOMPARE(view->zoom, 1.5 * DocumentView::zoomStep);
        m_window->findChild<QToolButton*>("zoomOutButton")->click();
        m_window->findChild<QToolButton*>("zoomOutButton")->click();
        // One step in and two out end one step below 1.5. The 120% below fits a step of about
        // 1.25, as 1.5 / 1.25 = 1.2.
        QCOMPARE(view->zoom, 1.5 / DocumentView::zoomStep);
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("120%"));

        // Each tab's own zoom when it becomes current.
        QVERIFY(m_window->openFile(m_other));
        m_window->currentView()->setFit(DocumentView::fitWidth);
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("Fit width"));
        // This file is open already, so its tab must come back with the zoom it had.
        QVERIFY(m_window->openFile(m_doc));
        QCOMPARE(m_window->zoomCombo->currentText(), QStringLiteral("120%"));
    }
};

QUORVALE_TEST(ZoomBoxTest)
#include "ZoomBoxTest.moc"
