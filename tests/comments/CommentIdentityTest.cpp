#include "TestRegistry.h"

#include "CommentFixtures.h"
#include "CommentsPanel.h"
#include "DocumentTab.h"
#include "DocumentView.h"
#include "MainWindow.h"
#include "PdfEngine.h"
#include "QpdfProgram.h"
#include "RenderScheduler.h"
#include "TestModeScope.h"
#include "TestPdf.h"
#include "annotations/Eraser.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUndoStack>

#include <algorithm>
#include <memory>

namespace {

// The documents comments are changed in, one page each (612 x 792). Each
// names its subject, the comment that is moved, resized, edited or deleted,
// by its /Contents and its index in /Annots, and lists by /Annots index what
// deleting it takes.
struct IdentityFixture
{
    QByteArray pdf;
    QString subject;
    QList<int> deleted; // the subject first
};

// Two squares that share /NM (dup): red "first", blue "second".
QByteArray identitySharedName()
{
    TestPdf::Page page;
    page.rawAnnots = {
        "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /NM (dup) /C [1 0 0] /Contents (first) >>",
        "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /NM (dup) /C [0 0 1] /Contents (second) >>"};
    return TestPdf::build({page});
}

IdentityFixture identityFixture(const QString& name)
{
    TestPdf::Document document;
    TestPdf::Page page;
    if (name == QLatin1String("shared name")) {
        return {identitySharedName(), "second", {1}};
    }
    if (name == QLatin1String("unnamed with a reply")) {
        // A square without /NM, its pop-up, and a hidden reply to it.
        document.objects = {
            "<< /Type /Annot /Subtype /Square /Rect [100 500 200 600] /C [0 1 0] /Contents (box) /Popup @1 >>",
            "<< /Type /Annot /Subtype /Popup /Rect [300 500 400 600] /Parent @0 >>"};
        page.rawAnnots = {"@0", "@1",
                          "<< /Type /Annot /Subtype /Text /Rect [100 600 120 620] /NM (rep1) /IRT @0 /F 2 "
                          "/Contents (reply) >>"};
        document.pages = {page};
        return {TestPdf::build(document), "box", {0, 1, 2}};
    }
    if (name == QLatin1String("own appearance with a reply")) {
        document.objects = {
            "<< /Type /Annot /Subtype /Stamp /Rect [300 500 380 540] /NM (st) /Contents (stamp) /AP << /N @1 >> >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 80 40] >>stream\n1 0 0 RG 2 w 2 2 76 36 re S\nendstream"};
        page.rawAnnots = {"@0", "<< /Type /Annot /Subtype /Text /Rect [300 560 320 580] /NM (r) /IRT @0 "
                                "/Contents (answer) >>"};
        document.pages = {page};
        return {TestPdf::build(document), "stamp", {0, 1}};
    }
    if (name == QLatin1String("long text")) {
        page.rawAnnots = {QStringLiteral("<< /Type /Annot /Subtype /Text /Rect [50 700 70 720] /NM (long) "
                                         "/Contents (%1) >>")
                              .arg(QString(600000, QLatin1Char('x'))),
                          "<< /Type /Annot /Subtype /Square /Rect [200 200 300 300] /Contents (other) >>"};
        document.pages = {page};
        return {TestPdf::build(document), QString(600000, QLatin1Char('x')), {0}};
    }
    // Unnamed replies before their root, and two comments after it.
    document.objects = {"<< /Type /Annot /Subtype /Text /Rect [100 700 120 720] /NM (root) /Contents (root) >>"};
    page.rawAnnots = {
        "<< /Type /Annot /Subtype /Text /Rect [130 700 150 720] /IRT @0 /F 2 /Contents (reply A) >>",
        "<< /Type /Annot /Subtype /Text /Rect [160 700 180 720] /IRT @0 /F 2 /Contents (reply B) >>", "@0",
        "<< /Type /Annot /Subtype /Square /Rect [100 100 150 150] /Contents (UNRELATED) >>",
        "<< /Type /Annot /Subtype /Square /Rect [200 100 250 150] /Contents (UNRELATED2) >>"};
    document.pages = {page};
    return {TestPdf::build(document), "root", {2, 0, 1}};
}

// What a saved file holds on page 1, as qpdf reads it back.
struct IdentitySaved
{
    QStringList annots; // each annotation in /Annots order, written out whole (see identityText)
    QString check;      // qpdf --check's complaints
};

QJsonObject identityResolve(const QJsonValue& value, const QJsonObject& objects)
{
    const QJsonObject entry = objects.value("obj:" + value.toString()).toObject();
    return entry.contains("stream") ? entry.value("stream").toObject() : entry.value("value").toObject();
}

// A value written out whole: objects followed where they lead, except the
// page (/P) and the annotations a reply or a pop-up points to, which are
// named by their place in the page's /Annots (onPage), or "elsewhere";
// numbers to three decimals.
QString identityText(const QJsonValue& value, const QJsonObject& objects, const QStringList& onPage,
                     const QString& key)
{
    static const QRegularExpression reference(QStringLiteral("^\\d+ \\d+ R$"));
    if (value.isString() && reference.match(value.toString()).hasMatch()) {
        if (key == QLatin1String("/P")) {
            return QStringLiteral("page");
        }
        if (key == QLatin1String("/IRT") || key == QLatin1String("/Parent")) {
            const qsizetype at = onPage.indexOf(value.toString());
            return at < 0 ? QStringLiteral("elsewhere") : QStringLiteral("annotation %1").arg(at);
        }
        const QJsonObject target = identityResolve(value, objects);
        if (target.contains("dict")) {
            QJsonObject dict = target.value("dict").toObject();
            dict.remove("/Length");
            return QStringLiteral("stream") + identityText(dict, objects, onPage, {}) +
                   QCryptographicHash::hash(target.value("data").toString().toLatin1(), QCryptographicHash::Md5)
                       .toHex();
        }
        return identityText(target, objects, onPage, key);
    }
    if (value.isObject()) {
        QStringList entries;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            entries.append(it.key() + '=' + identityText(it.value(), objects, onPage, it.key()));
        }
        return '{' + entries.join(';') + '}';
    }
    if (value.isArray()) {
        QStringList items;
        for (const QJsonValue& item : value.toArray()) {
            items.append(identityText(item, objects, onPage, key));
        }
        return '[' + items.join(' ') + ']';
    }
    if (value.isDouble()) {
        return QString::number(value.toDouble(), 'f', 3);
    }
    return value.toString();
}

IdentitySaved identityRead(const QString& path)
{
    IdentitySaved saved;
    saved.check = QpdfProgram::check(path);
    const QJsonObject objects = QpdfProgram::objects(path);
    QJsonObject page;
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = it.value().toObject().value("value").toObject();
        if (dict.value("/Type").toString() == QLatin1String("/Page")) {
            page = dict;
        }
    }
    QJsonValue annots = page.value("/Annots");
    if (annots.isString()) {
        annots = objects.value("obj:" + annots.toString()).toObject().value("value");
    }
    QStringList onPage;
    for (const QJsonValue& entry : annots.toArray()) {
        onPage.append(entry.toString());
    }
    for (const QJsonValue& entry : annots.toArray()) {
        const QJsonObject dict = entry.isObject() ? entry.toObject() : identityResolve(entry, objects);
        saved.annots.append(identityText(dict, objects, onPage, {}));
    }
    return saved;
}

// The top-level entries of an annotation written out by identityText, by key.
QMap<QString, QString> identityEntries(const QString& text)
{
    QMap<QString, QString> entries;
    int depth = 0;
    qsizetype start = 1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const bool end = i + 1 == text.size();
        if (depth == 0 && (c == ';' || end)) {
            const QString entry = text.mid(start, i - start);
            const qsizetype equals = entry.indexOf('=');
            entries.insert(entry.left(equals), entry.mid(equals + 1));
            start = i + 1;
        }
        depth += (c == '{' || c == '[') ? 1 : (c == '}' || c == ']') ? -1 : 0;
    }
    return entries;
}

// A mouse event of the left button on the view's viewport.
void identityMouse(DocumentView* view, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons)
{
    QWidget* target = view->viewport();
    QMouseEvent event(type, QPointF(pos), target->mapToGlobal(QPointF(pos)), Qt::LeftButton, buttons,
                      Qt::NoModifier, QPointingDevice::primaryPointingDevice());
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

// Comments are known by a key of their own, whatever their /NM, and every
// change is made to the annotation itself: moving, resizing, editing and
// deleting a comment (then undoing and redoing it) leaves every other comment,
// every reply link and every pop-up as it was, as a saved file shows.
class CommentIdentityTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TestModeScope> m_testRun;
    std::unique_ptr<MainWindow> m_window;
    DocumentTab* m_tab = nullptr;
    int m_saves = 0;

    PdfEngine* engine() const { return m_tab->engine; }
    int docId() const { return m_tab->doc.docId; }

    // Opens pdf in a window that is shown only when asked: a page the view
    // draws gets what the renderer adds to annotations it draws (a note's
    // rectangle cut to its icon), which has nothing to do with the changes
    // made here.
    void open(const QByteArray& pdf, bool shown = false)
    {
        m_window = shown ? CommentFixtures::shownWindow(1200) : std::make_unique<MainWindow>();
        QVERIFY(m_window->openFile(TestPdf::write(m_dir.filePath(QStringLiteral("in-%1.pdf").arg(++m_saves)), pdf)));
        m_tab = m_window->currentTab();
        QVERIFY(m_tab);
    }

    // The listed comment with the key.
    AnnotInfo listed(const QString& key) const
    {
        for (const AnnotInfo& info : engine()->annotations(docId(), 0)) {
            if (info.name == key) {
                return info;
            }
        }
        return {};
    }

    IdentitySaved saved()
    {
        const QString path = m_dir.filePath(QStringLiteral("saved-%1.pdf").arg(++m_saves));
        const EditResult result = engine()->save(docId(), path, false);
        if (!result.ok) {
            qWarning("save: %s", qPrintable(result.message));
        }
        return identityRead(path);
    }

    // Every listed reply still finds the comment it answers.
    void verifyThreads()
    {
        const QList<AnnotInfo> list = engine()->annotations(docId(), 0);
        QStringList keys;
        for (const AnnotInfo& info : list) {
            keys.append(info.name);
        }
        for (const AnnotInfo& info : list) {
            QVERIFY2(info.inReplyTo.isEmpty() || keys.contains(info.inReplyTo), qPrintable(info.contents));
        }
        QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_testRun = std::make_unique<TestModeScope>(m_dir);
    }
    void cleanupTestCase() { m_testRun.reset(); }
    void cleanup()
    {
        m_tab = nullptr;
        m_window.reset();
    }

    void changesLeaveEveryOtherCommentAsItWas_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("change");
        for (const char* fixture : {"shared name", "unnamed with a reply", "own appearance with a reply", "long text",
                                    "unnamed replies"}) {
            for (const char* change : {"move", "resize", "edit", "delete"}) {
                QTest::addRow("%s, %s", fixture, change) << QString(fixture) << QString(change);
            }
        }
    }
    void changesLeaveEveryOtherCommentAsItWas()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, change);
        const IdentityFixture made = identityFixture(fixture);
        open(made.pdf);
        const IdentitySaved original = saved();
        QVERIFY2(original.check.isEmpty(), qPrintable(original.check));

        // "#n" leads to the subject once; the change goes by the key it means.
        const AnnotInfo subject = listed(engine()->annotKey(docId(), 0, QStringLiteral("#%1").arg(made.deleted.first())));
        QVERIFY(!subject.name.isEmpty());
        if (change == "move") {
            m_window->transformMark(m_window->currentView(), 0, subject.name, subject.rect,
                                    subject.rect.translated(10, 8));
        } else if (change == "resize") {
            m_window->transformMark(m_window->currentView(), 0, subject.name, subject.rect,
                                    subject.rect.adjusted(0, 0, 20, 10));
        } else if (change == "edit") {
            m_window->nextText = QStringLiteral("changed");
            m_window->editMark(0, subject.name);
        } else {
            m_window->deleteComment(m_tab, 0, subject.name);
        }
        QCOMPARE(m_tab->undoStack->count(), 1);
        verifyThreads();
        const IdentitySaved done = saved();
        QVERIFY2(done.check.isEmpty(), qPrintable(done.check));

        if (change == "delete") {
            QStringList left = original.annots;
            QList<int> gone = made.deleted;
            std::sort(gone.begin(), gone.end());
            for (auto it = gone.crbegin(); it != gone.crend(); ++it) {
                left.removeAt(*it);
            }
            QCOMPARE(done.annots, left);
        } else {
            QCOMPARE(done.annots.size(), original.annots.size());
            // The subject changed what the change names, in its own
            // dictionary: its reply, pop-up, name (or none) and long text stay.
            const QStringList changing = {"/Rect", "/M", "/AP", "/Contents"};
            for (qsizetype i = 0; i < original.annots.size(); ++i) {
                QMap<QString, QString> before = identityEntries(original.annots.at(i));
                QMap<QString, QString> after = identityEntries(done.annots.at(i));
                if (before.value("/Contents").startsWith("u:" + made.subject.left(12))) {
                    QVERIFY(before != after);
                    QCOMPARE(after.value("/Contents"), change == "edit" ? "u:changed" : before.value("/Contents"));
                    for (const QString& key : changing) {
                        before.remove(key);
                        after.remove(key);
                    }
                }
                QCOMPARE(after, before);
            }
        }

        m_tab->undoStack->undo();
        verifyThreads();
        const IdentitySaved undone = saved();
        QVERIFY2(undone.check.isEmpty(), qPrintable(undone.check));
        QCOMPARE(undone.annots, original.annots);

        m_tab->undoStack->redo();
        verifyThreads();
        const IdentitySaved redone = saved();
        QVERIFY2(redone.check.isEmpty(), qPrintable(redone.check));
        QCOMPARE(redone.annots, done.annots);
    }

    // Of two comments alike in name, the one clicked is the one selected, and
    // the one deleted: with the Delete key, by its card's delete, or the step.
    void theSecondOfTwoAlikeIsTheOneClickedAndDeleted_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the Delete key") << "key";
        QTest::newRow("its card's delete") << "card";
        QTest::newRow("the card selected by a step") << "steps";
    }
    void theSecondOfTwoAlikeIsTheOneClickedAndDeleted()
    {
        QFETCH(QString, how);
        open(identitySharedName(), true);
        DocumentView* view = m_window->currentView();
        const AnnotInfo blue = listed(engine()->annotKey(docId(), 0, "#1"));
        QCOMPARE(blue.contents, QStringLiteral("second"));
        QVERIFY(blue.name != listed(engine()->annotKey(docId(), 0, "#0")).name);
        if (how == QLatin1String("key")) {
            QPoint at = DocumentView::roundedPos(view->pageTransform(0).map(blue.rect.center()) + view->contentOrigin());
            if (!view->viewport()->rect().contains(at)) {
                view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + at.y() -
                                                    view->viewport()->height() / 2);
                at = DocumentView::roundedPos(view->pageTransform(0).map(blue.rect.center()) + view->contentOrigin());
            }
            identityMouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
            identityMouse(view, QEvent::MouseButtonRelease, at, Qt::NoButton);
            int page = -1;
            QCOMPARE(view->selectedAnnot(&page), blue.name);
            QCOMPARE(page, 0);
            QTest::keyClick(view, Qt::Key_Delete);
        } else {
            QVERIFY(m_window->runTestStep("comments"));
            QVERIFY(m_window->runTestStep("cmtselect:2"));
            int page = -1;
            QCOMPARE(m_window->commentsPanel->selectedComment(&page), blue.name);
            if (how == QLatin1String("card")) {
                emit m_window->commentsPanel->deleteRequested(page, blue.name);
            } else {
                QVERIFY(m_window->runTestStep("cmtdelete"));
            }
        }
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Delete comment"));
        const QList<AnnotInfo> left = engine()->annotations(docId(), 0);
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().contents, QStringLiteral("first"));
        m_tab->undoStack->undo();
        QCOMPARE(listed(blue.name).contents, QStringLiteral("second"));
    }

    // Keys are the engine's alone: a file of comments without names, or
    // sharing one, listed, drawn and saved without a change keeps its bytes.
    void anUnchangedFileOfUnnamedCommentsSavesAsItWas()
    {
        TestPdf::Document document;
        document.objects = {"<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /Contents (unnamed) >>"};
        TestPdf::Page page;
        page.rawAnnots = {
            "<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /NM (dup) /C [1 0 0] /Contents (first) >>",
            "<< /Type /Annot /Subtype /Square /Rect [300 300 400 400] /NM (dup) /C [0 0 1] /Contents (second) >>",
            "@0", "<< /Type /Annot /Subtype /Text /Rect [300 100 320 120] /IRT @0 /F 30 /Contents (reply) >>"};
        document.pages = {page};
        const QByteArray pdf = TestPdf::build(document);
        open(pdf, true);
        QVERIFY(m_window->runTestStep("comments"));
        // Three cards, one with its reply.
        QCOMPARE(m_window->commentsPanel->lines().size(), 5);
        QVERIFY(m_window->runTestStep("annotlist:0"));
        QTRY_VERIFY(m_window->currentView()->scheduler().cachedPage(0));
        QVERIFY(m_window->saveTab(m_tab, false));
        QFile saved(m_tab->path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), pdf);
    }

    // A reply made here to a comment without a name is linked to it by
    // reference when it is made: an earlier comment deleted afterwards takes
    // nothing from it, and the saved reply carries /IRT and no keys of ours.
    void aReplyToAnUnnamedCommentKeepsItsLink()
    {
        TestPdf::Page page;
        page.rawAnnots = {"<< /Type /Annot /Subtype /Square /Rect [100 600 200 700] /Contents (A) >>",
                          "<< /Type /Annot /Subtype /Square /Rect [300 600 400 700] /Contents (B) >>"};
        open(TestPdf::build({page}));
        const QString a = engine()->annotKey(docId(), 0, "#0");
        const QString b = engine()->annotKey(docId(), 0, "#1");
        m_window->replyToComment(0, b, QStringLiteral("answer"), {}, {});
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Reply to comment"));
        m_window->deleteComment(m_tab, 0, a);
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Delete comment"));
        const QList<AnnotInfo> left = engine()->annotations(docId(), 0);
        QCOMPARE(left.size(), 2);
        QCOMPARE(left.at(1).inReplyTo, b);

        const QString path = m_dir.filePath(QStringLiteral("reply-%1.pdf").arg(++m_saves));
        QVERIFY(engine()->save(docId(), path, false).ok);
        QVERIFY(QpdfProgram::check(path).isEmpty());
        const IdentitySaved saved = identityRead(path);
        QCOMPARE(saved.annots.size(), 2);
        const QMap<QString, QString> reply = identityEntries(saved.annots.at(1));
        QCOMPARE(reply.value("/Contents"), QStringLiteral("u:answer"));
        QCOMPARE(reply.value("/IRT"), QStringLiteral("annotation 0"));
        QCOMPARE(identityEntries(saved.annots.at(0)).value("/Contents"), QStringLiteral("u:B"));
        QVERIFY(!reply.contains("/QuorvaleIRT"));
        QVERIFY(!reply.contains("/QuorvaleRT"));

        // Undone and made again, the reply is linked again.
        m_tab->undoStack->undo();
        m_tab->undoStack->undo();
        QCOMPARE(engine()->annotations(docId(), 0).size(), 2);
        m_tab->undoStack->redo();
        QCOMPARE(listed(engine()->annotKey(docId(), 0, "#2")).inReplyTo, b);
    }

    // Pencil marks of another program that share a name, one erased whole:
    // undo brings it back, and redo and undo again find it by the key it came
    // back under, never its neighbour.
    void aPencilMarkOfASharedNameIsErasedAgainAfterUndo()
    {
        TestPdf::Page page;
        page.rawAnnots = {
            "<< /Type /Annot /Subtype /Ink /Rect [90 690 130 710] /NM (ink) /InkList [[100 700 120 700]] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [90 590 130 610] /NM (ink) /InkList [[100 600 120 600]] >>"};
        open(TestPdf::build({page}));
        const QString kept = engine()->annotKey(docId(), 0, "#0");
        m_window->erasePencil(m_tab, 0, Eraser::densified({{96, 192}, {124, 192}}), Eraser::toolReach);
        QCOMPARE(m_tab->undoStack->undoText(), QStringLiteral("Erase"));
        for (int round = 0; round < 2; ++round) {
            QCOMPARE(engine()->annotations(docId(), 0).size(), 1);
            QCOMPARE(engine()->annotations(docId(), 0).first().name, kept);
            m_tab->undoStack->undo();
            QCOMPARE(engine()->annotations(docId(), 0).size(), 2);
            QCOMPARE(engine()->annotations(docId(), 0).first().name, kept);
            m_tab->undoStack->redo();
        }
    }

    // Replies that answer each other, and one that answers itself, are
    // listed: an imported file hides none of its comments.
    void repliesInARingAreListed()
    {
        open(TestPdf::pages(1));
        const QString path = TestPdf::write(
            m_dir.filePath("ring.xfdf"),
            "<?xml version=\"1.0\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>"
            "<text page=\"0\" rect=\"10,10,30,30\" name=\"r1\" inreplyto=\"r2\"><contents>one</contents></text>"
            "<text page=\"0\" rect=\"40,10,60,30\" name=\"r2\" inreplyto=\"r1\"><contents>two</contents></text>"
            "<text page=\"0\" rect=\"70,10,90,30\" name=\"self\" inreplyto=\"self\"><contents>me</contents></text>"
            "<square page=\"0\" rect=\"100,100,200,200\" name=\"p1\"><contents>plain</contents></square>"
            "<square page=\"0\" rect=\"300,100,400,200\" name=\"p2\"><contents>plain 2</contents></square>"
            "</annots></xfdf>");
        QVERIFY(m_window->runTestStep("comments"));
        QVERIFY(m_window->runTestStep("importcmt:" + path));
        QCOMPARE(engine()->annotations(docId(), 0).size(), 5);
        const QStringList lines = m_window->commentsPanel->lines();
        QCOMPARE(lines.value(0), QStringLiteral("[Page 1 (4)]"));
        QCOMPARE(lines.filter("replied").size(), 1);
        QCOMPARE(lines.size(), 6);
    }
};

QUORVALE_TEST(CommentIdentityTest)
#include "CommentIdentityTest.moc"
