#include "TestRegistry.h"

#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "PdfReadBack.h"
#include "TestModeScope.h"
#include "TestPdf.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <memory>

namespace {

// Two pages: on the first a red square "sq" and, below it, a note "nc"
// without a colour.
QByteArray repliesPdf()
{
    TestPdf::Page first;
    first.rawAnnots = {
        "<< /Type /Annot /Subtype /Square /Rect [50 600 150 700] /NM (sq) /C [1 0 0] /Contents (Box) >>",
        "<< /Type /Annot /Subtype /Text /Rect [300 580 320 600] /NM (nc) /Contents (Note) >>",
    };
    return TestPdf::build(QList<TestPdf::Page>{first, TestPdf::Page{}});
}

// Three pages: on the first a square "root" and a note; on the third a reply
// "far" to the root, by reference, beside a note that has the root's name;
// on the second "deeper", a reply to "far".
QByteArray crossPagePdf()
{
    TestPdf::Document document;
    document.objects = {
        "<< /Type /Annot /Subtype /Square /Rect [50 600 150 700] /NM (root) /Contents (Secret root text) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 600 68 618] /F 30 /NM (far) /IRT @0 /Contents (Far answer) "
        "/M (D:20240302100000Z) >>",
        "<< /Type /Annot /Subtype /Text /Rect [50 600 68 618] /F 30 /NM (deeper) /IRT @1 /Contents (Deeper "
        "answer) /M (D:20240303100000Z) >>",
    };
    TestPdf::Page first;
    first.rawAnnots = {"@0", "<< /Type /Annot /Subtype /Text /Rect [300 580 320 600] /NM (other) /Contents (Other) >>"};
    TestPdf::Page second;
    second.rawAnnots = {"@2"};
    TestPdf::Page third;
    third.rawAnnots = {"@1", "<< /Type /Annot /Subtype /Text /Rect [300 580 320 600] /NM (root) /Contents (Namesake) >>"};
    document.pages = {first, second, third};
    return TestPdf::build(document);
}

// The file as qpdf writes it again, which keeps only what its pages and
// catalog reach, uncompressed; empty when qpdf fails.
QByteArray repliesReachable(const QString& path)
{
    QProcess qpdf;
    qpdf.start("qpdf", {"--qdf", "--object-streams=disable", path, "-"});
    if (!qpdf.waitForFinished(30000) || qpdf.exitCode() != 0) {
        return {};
    }
    return qpdf.readAllStandardOutput();
}

} // namespace

// Replies, review statuses and marks added from the Comments panel, and
// comments deleted with every reply below them.
class CommentRepliesTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    QString m_file;
    std::unique_ptr<MainWindow> m_window;
    DocumentTab* m_tab = nullptr;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }
    CommentsPanel* panel() const { return m_window->commentsPanel; }
    QStringList names(int page) const
    {
        QStringList names;
        for (const AnnotInfo& info : engine()->annotations(docId(), page)) {
            names.append(info.name);
        }
        return names;
    }
    // A plain reply to parent on page, made by the engine; its name.
    QString addReply(int page, const QString& parent)
    {
        AnnotSpec reply;
        reply.subtype = AnnotSubtype::Text;
        reply.page = page;
        reply.rect = QRectF(10, 10, 18, 18);
        reply.flags = 30;
        reply.inReplyTo = parent;
        const EditResult result = engine()->addAnnot(docId(), reply);
        return result.names.value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
        m_file = TestPdf::write(m_dir.filePath("replies.pdf"), repliesPdf());
    }
    void cleanupTestCase() { m_testRun.reset(); }

    void init()
    {
        m_window = std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(m_file));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    void repliesStatusesAndMarks_data()
    {
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("contents"); // %1: the note tool's author
        QTest::addColumn<QColor>("color");

        const QColor red(255, 0, 0);
        QTest::newRow("a reply") << "sq" << "Agreed" << "" << "" << "Reply to comment" << "Agreed" << red;
        QTest::newRow("a reply to a comment without a colour")
            << "nc" << "Agreed" << "" << "" << "Reply to comment" << "Agreed" << QColor(255, 211, 61);
        QTest::newRow("a review status") << "sq" << "" << "Accepted" << "Review" << "Set status: Accepted"
                                         << "Accepted set by %1" << red;
        QTest::newRow("a mark") << "sq" << "" << "Marked" << "Marked" << "Mark comment" << "Marked set by %1" << red;
        QTest::newRow("a mark taken off")
            << "sq" << "" << "Unmarked" << "Marked" << "Unmark comment" << "Unmarked set by %1" << red;
    }

    void repliesStatusesAndMarks()
    {
        QFETCH(QString, parent);
        QFETCH(QString, text);
        QFETCH(QString, state);
        QFETCH(QString, model);
        QFETCH(QString, label);
        QFETCH(QString, contents);
        QFETCH(QColor, color);
        if (state.isEmpty()) {
            emit panel()->replyRequested(0, parent, text);
        } else {
            emit panel()->statusRequested(0, parent, state, model);
        }
        QCOMPARE(m_tab->undoStack->undoText(), label);
        const QList<AnnotInfo> list = engine()->annotations(docId(), 0);
        QCOMPARE(list.size(), 3);
        const AnnotInfo& reply = list.at(2);
        const QString author = m_window->markStyle(DocumentView::note).author;
        QVERIFY(!author.isEmpty());
        QCOMPARE(reply.contents, contents.contains("%1") ? contents.arg(author) : contents);
        QCOMPARE(reply.author, author);
        QCOMPARE(reply.subtype, int(AnnotSubtype::Text));
        QCOMPARE(reply.flags, 30);
        QCOMPARE(reply.inReplyTo, parent);
        QCOMPARE(reply.state, state);
        QCOMPARE(reply.stateModel, model);
        QCOMPARE(reply.color.rgb(), color.rgb());
        const AnnotInfo target = list.at(parent == "sq" ? 0 : 1);
        QCOMPARE(reply.rect, QRectF(target.rect.topLeft(), QSizeF(18, 18)));

        m_tab->undoStack->undo();
        QCOMPARE(names(0), (QStringList{"sq", "nc"}));
    }

    void aReplyToACommentNoLongerThereAddsNothing()
    {
        emit panel()->replyRequested(0, "gone", "hello");
        emit panel()->statusRequested(1, "sq", "Accepted", "Review");
        QCOMPARE(m_tab->undoStack->count(), 0);
        QCOMPARE(names(0).size(), 2);
    }

    void aCommentGoesWithItsReplies_data()
    {
        QTest::addColumn<int>("replies");
        QTest::addColumn<bool>("replyToReply");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << 0 << false << "Delete comment";
        QTest::newRow("one") << 1 << false << "Delete comment and 1 reply";
        QTest::newRow("two and a reply's reply") << 2 << true << "Delete comment and 3 replies";
    }

    void aCommentGoesWithItsReplies()
    {
        QFETCH(int, replies);
        QFETCH(bool, replyToReply);
        QFETCH(QString, label);
        QStringList made;
        for (int i = 0; i < replies; ++i) {
            made.append(addReply(0, "sq"));
        }
        if (replyToReply) {
            made.append(addReply(0, made.at(0)));
        }
        const QString elsewhere = addReply(1, "sq");
        const QStringList before = names(0);

        emit panel()->deleteRequested(0, "sq");
        QCOMPARE(m_tab->undoStack->undoText(), label);
        QCOMPARE(names(0), QStringList{"nc"});
        // A reply that names its target by a name alone answers a comment of
        // its own page: no "sq" is there.
        QCOMPARE(names(1), QStringList{elsewhere});

        m_tab->undoStack->undo();
        QStringList restored = names(0);
        restored.sort();
        QStringList expected = before;
        expected.sort();
        QCOMPARE(restored, expected);
    }

    // A reply on another page than its root (files from elsewhere have them)
    // is listed in its root's thread, also a reply to it on a third page, and
    // not under the comment of its own page that has the root's name. Deleting
    // the root takes them all in one step, which one undo puts back; the
    // saved file keeps nothing of them.
    void aReplyOnAnotherPageBelongsToItsRoot()
    {
        const QString file = TestPdf::write(m_dir.filePath("cross-page.pdf"), crossPagePdf());
        QVERIFY(m_window->openFile(file));
        m_tab = m_window->currentTab();
        const QList<AnnotInfo> third = engine()->annotations(docId(), 2);
        QCOMPARE(third.size(), 2);
        QCOMPARE(third.at(0).inReplyTo, QStringLiteral("root"));
        QCOMPARE(third.at(0).inReplyToPage, 0);
        QCOMPARE(third.at(1).inReplyToPage, -1);
        QCOMPARE(engine()->annotations(docId(), 1).value(0).inReplyToPage, 2);

        QVERIFY(m_window->runTestStep("comments"));
        const auto threadOf = [this](int page, const QString& name) {
            QStringList replies;
            for (const CommentsPanel::Thread& thread : panel()->threads()) {
                if (thread.root.page == page && thread.root.name == name) {
                    for (const AnnotInfo& reply : thread.replies) {
                        replies.append(reply.name);
                    }
                    return replies;
                }
            }
            return QStringList{"(no thread)"};
        };
        QCOMPARE(threadOf(0, "root"), (QStringList{"far", "deeper"}));
        QCOMPARE(threadOf(2, "root"), QStringList{});
        QCOMPARE(panel()->threads().size(), 3);

        emit panel()->deleteRequested(0, "root");
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Delete comment and 2 replies"));
        QCOMPARE(m_tab->undoStack->count(), 1);
        QCOMPARE(names(0), QStringList{"other"});
        QCOMPARE(names(1), QStringList{});
        QCOMPARE(names(2), QStringList{"root"});
        QCOMPARE(threadOf(0, "root"), QStringList{"(no thread)"});

        const QString saved = m_dir.filePath("cross-page-deleted.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        const QByteArray reachable = repliesReachable(saved);
        QVERIFY(reachable.contains("Namesake"));
        QVERIFY(!reachable.contains("Secret root text"));
        QVERIFY(!reachable.contains("answer"));

        m_tab->undoStack->undo();
        QCOMPARE(names(0), (QStringList{"root", "other"}));
        QCOMPARE(names(1), QStringList{"deeper"});
        QCOMPARE(names(2), (QStringList{"far", "root"}));
        QCOMPARE(threadOf(0, "root"), (QStringList{"far", "deeper"}));
        m_tab->undoStack->redo();
        QCOMPARE(names(1), QStringList{});
        QCOMPARE(names(2), QStringList{"root"});
    }

    // A reply on another page than its root outlives the root's page: it
    // becomes a comment of its own (with the replies to it), and no file
    // written afterwards reaches the root through it. Deleting the page is
    // undone with everything as it was; pages written to a file of their own
    // without the root's page lose the link the same way, and so do the
    // replies' pages inserted from that file into another document (where
    // the namesake of the root must not become their target either).
    void aReplyOutlivesItsRootsPage_data()
    {
        QTest::addColumn<QString>("route");
        QTest::newRow("the root's page deleted") << "delete";
        QTest::newRow("the replies' pages extracted") << "extract";
        QTest::newRow("the replies' pages inserted into another document") << "insert";
    }

    void aReplyOutlivesItsRootsPage()
    {
        QFETCH(QString, route);
        const QString file = TestPdf::write(m_dir.filePath("cross-page-" + route + ".pdf"), crossPagePdf());
        if (route != "insert") {
            QVERIFY(m_window->openFile(file));
            m_tab = m_window->currentTab();
        }
        const QString written = m_dir.filePath("cross-page-" + route + "-out.pdf");
        if (route == "insert") {
            // Pages 2 and 3 of the file after the two pages of the one open.
            m_window->nextPaths = {file + "|2-3"};
            m_window->insertPagesFromFile(2);
            QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Insert 2 pages from cross-page-insert.pdf"));
            QCOMPARE(names(2), QStringList{"deeper"});
            QCOMPARE(names(3), (QStringList{"far", "root"}));
            QCOMPARE(engine()->annotations(docId(), 3).value(0).inReplyTo, QString());
            QCOMPARE(engine()->annotations(docId(), 2).value(0).inReplyTo, QStringLiteral("far"));
            QCOMPARE(engine()->annotations(docId(), 2).value(0).inReplyToPage, 3);
            QVERIFY(m_window->runTestStep("saveas:" + written));
        } else if (route == "delete") {
            m_window->deletePages({0});
            QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Delete 1 page"));
            QCOMPARE(names(0), QStringList{"deeper"});
            QCOMPARE(names(1), (QStringList{"far", "root"}));
            QCOMPARE(engine()->annotations(docId(), 1).value(0).inReplyTo, QString());
            QCOMPARE(engine()->annotations(docId(), 0).value(0).inReplyTo, QStringLiteral("far"));
            QCOMPARE(engine()->annotations(docId(), 0).value(0).inReplyToPage, 1);
            // The replies keep their own flags: these are Hidden, and a
            // Hidden comment of its own heads no thread of the panel.
            QVERIFY(m_window->runTestStep("comments"));
            QStringList roots;
            for (const CommentsPanel::Thread& thread : panel()->threads()) {
                roots.append(QStringLiteral("%1/%2").arg(thread.root.page).arg(thread.root.name));
            }
            QCOMPARE(roots, QStringList{"1/root"});
            QVERIFY(m_window->runTestStep("saveas:" + written));
        } else {
            QVERIFY(engine()->writePages(docId(), {1, 2}, written).ok);
        }
        const QByteArray reachable = repliesReachable(written);
        QVERIFY(!reachable.isEmpty());
        QVERIFY(!reachable.contains("Secret root text"));
        QVERIFY(reachable.contains("Far answer"));
        QVERIFY(reachable.contains("Deeper answer"));
        QVERIFY(reachable.contains("Namesake"));
        // The reply to the reply keeps its link, which leads to a page of the file.
        QCOMPARE(reachable.count("/IRT"), 1);

        if (route == "insert") {
            m_tab->undoStack->undo();
            QCOMPARE(m_tab->doc.pageSizes.size(), qsizetype(2));
            QCOMPARE(names(0), (QStringList{"sq", "nc"}));
        }
        if (route == "delete") {
            m_tab->undoStack->undo();
            QCOMPARE(names(0), (QStringList{"root", "other"}));
            QCOMPARE(names(2), (QStringList{"far", "root"}));
            QCOMPARE(engine()->annotations(docId(), 2).value(0).inReplyTo, QStringLiteral("root"));
            QCOMPARE(engine()->annotations(docId(), 2).value(0).inReplyToPage, 0);
        }
    }

    // The comment summary lists a reply on another page than its root, and a
    // reply to that reply, under the root, as the Comments panel does; the
    // page that holds only a reply has no section, and the comment of the
    // third page that has the root's name gets no replies.
    void theSummaryListsACrossPageReplyUnderItsRoot()
    {
        if (!PdfReadBack::available()) {
            QSKIP("pdftotext or pdfinfo is not installed (scripts/setup.sh installs poppler-utils)");
        }
        const QString file = TestPdf::write(m_dir.filePath("cross-page-summary.pdf"), crossPagePdf());
        QVERIFY(m_window->openFile(file));
        QVERIFY(m_window->runTestStep("summarize:list"));
        const QString saved = m_dir.filePath("cross-page-summary-out.pdf");
        QVERIFY(m_window->runTestStep("saveas:" + saved));
        const QString text = PdfReadBack::pageTexts(saved).join('\n').simplified();
        QVERIFY2(text.contains("3 comments."), qPrintable(text));
        const qsizetype first = text.indexOf("Page 1");
        const qsizetype root = text.indexOf("Secret root text");
        const qsizetype far = text.indexOf("Far answer");
        const qsizetype deeper = text.indexOf("Deeper answer");
        const qsizetype third = text.indexOf("Page 3");
        const qsizetype namesake = text.indexOf("Namesake");
        QVERIFY2(first >= 0 && first < root && root < far && far < deeper && deeper < third && third < namesake,
                 qPrintable(text));
        QVERIFY2(!text.contains("Page 2"), qPrintable(text));
    }

    void theViewsDeleteKeyTakesTheRepliesToo()
    {
        addReply(0, "nc");
        emit m_window->currentView()->annotDeleteRequested(0, "nc");
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Delete comment and 1 reply"));
        QCOMPARE(names(0), QStringList{"sq"});
    }

    void theDeleteStepNeedsASelection()
    {
        QVERIFY(m_window->runTestStep("comments"));
        QVERIFY(!m_window->runTestStep("cmtdelete"));
        QCOMPARE(m_tab->undoStack->count(), 0);
        QVERIFY(m_window->runTestStep("cmtselect:1"));
        QVERIFY(m_window->runTestStep("cmtdelete"));
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Delete comment"));
        QCOMPARE(names(0), QStringList{"nc"});
    }
};

QUORVALE_TEST(CommentRepliesTest)
#include "CommentRepliesTest.moc"
