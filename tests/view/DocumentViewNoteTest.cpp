#include "TestRegistry.h"

#include "DocumentView.h"
#include "TestEngine.h"
#include "ViewTestTools.h"

#include <QLabel>
#include <QTest>

#include <memory>

// The notes the page view shows over its pages: where they stand, how long
// they stay and how they fit the page area.
class DocumentViewNoteTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEngine> m_engine;

    // A shown one-page view whose viewport is exactly width x height.
    std::unique_ptr<DocumentView> noteView(int width, int height)
    {
        return viewAtPointScale(m_engine.get(), viewTestPages(1), QSize(width, height));
    }

private slots:
    void initTestCase() { m_engine = std::make_unique<TestEngine>(); }
    void cleanupTestCase() { m_engine.reset(); }

    void notesStayUntilTheNextWhenGivenNoTime()
    {
        auto view = noteView(800, 600);
        view->showNote(QStringLiteral("first"), 0);
        auto* label = view->findChild<QLabel*>(QStringLiteral("ViewNote"));
        QVERIFY(label);
        QVERIFY(label->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(label->x(), view->viewport()->geometry().center().x() - label->width() / 2);
        QCOMPARE(label->y() + label->height() + 16, 599);
        view->showNote(QStringLiteral("second"), 1);
        QTRY_VERIFY(!label->isVisible());
    }

    // A note longer than the page area is wide wraps inside it, every word
    // readable, and wraps again when the area narrows while it is shown.
    void aLongNoteWrapsWithinThePageArea_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("narrowed");
        QTest::newRow("a narrow window") << 320 << 320;
        QTest::newRow("narrowed while shown") << 800 << 260;
        QTest::newRow("narrower than the note's margins") << 150 << 100;
    }
    void aLongNoteWrapsWithinThePageArea()
    {
        QFETCH(int, width);
        QFETCH(int, narrowed);
        auto view = noteView(width, 400);
        const QString note = QStringLiteral(
            "This document is certified to allow no changes. Changing it makes the certification invalid, and "
            "every reader of the file is told that it was changed after it was certified.");
        view->showNote(note, 0);
        view->resize(narrowed, 400);
        auto* label = view->findChild<QLabel*>(QStringLiteral("ViewNote"));
        QVERIFY(label);
        QCOMPARE(label->text(), note);
        const QRect area = view->viewport()->geometry();
        const QRect shown = label->geometry();
        QVERIFY2(shown.left() >= area.left() && shown.right() <= area.right(),
                 qPrintable(QStringLiteral("%1..%2 in %3..%4")
                                .arg(shown.left())
                                .arg(shown.right())
                                .arg(area.left())
                                .arg(area.right())));
        // Every line of the wrapped text has room.
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
    }

    void aShortNoteStaysOnOneLine()
    {
        auto view = noteView(800, 400);
        view->showNote(QStringLiteral("x"), 0);
        auto* label = view->findChild<QLabel*>(QStringLiteral("ViewNote"));
        QVERIFY(label);
        const int oneLine = label->height();
        view->showNote(QStringLiteral("No sound output is available."), 0);
        QCOMPARE(label->height(), oneLine);
    }
};

QUORVALE_TEST(DocumentViewNoteTest)
#include "DocumentViewNoteTest.moc"
