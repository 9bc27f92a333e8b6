/*
 * Runs comments built in memory through CommentImport::rebuild and stamp names through
 * CommentImport::stampLabel, and compares what comes back with expected values. importComment
 * gives a base comment and importWith varies it. The table tests pair a _data function with the
 * function of the same name, which runs once for each row. Most fields of a rebuilt comment are
 * checked through the one-line text of importSummary, the rest directly.
 */
#include "TestRegistry.h"

#include "CommentImport.h"
#include "annotations/AnnotInfo.h"

#include <QTest>

namespace {

// An imported comment on page 1 as the file reader hands it over.
AnnotSpec importComment(int subtype, const QString& ownType, const QList<QPointF>& points = {})
{
    // Name, author and flags reappear in the expected summaries as 4|n1|Ann, so changing a value
    // here means changing those rows too.
    AnnotSpec spec;
    spec.subtype = subtype;
    spec.page = 1;
    spec.name = QStringLiteral("n1");
    spec.author = QStringLiteral("Ann");
    spec.modified = QStringLiteral("D:20230101120000Z");
    spec.creationDate = QStringLiteral("D:20221231120000Z");
    spec.flags = 4;
    spec.rect = QRectF(100, 100, 80, 40);
    spec.ownType = ownType;
    spec.points = points;
    return spec;
}

AnnotSpec importWith(AnnotSpec spec, const QString& subject, const QString& appearance = {})
{
    // Both fields are overwritten: leaving out the appearance clears one that spec already had.
    // The caller's own spec stays as it was, since spec is a copy.
    spec.subject = subject;
    spec.appearance = appearance;
    return spec;
}

// "subtype|own type|subject|flags|name|author" of a rebuilt comment.
QString importSummary(const AnnotSpec& spec)
{
    // Each arg call fills the lowest markers still open, so the calls must follow the order of the
    // fields. An empty field leaves its bars side by side, as in "5||Rectangle|4|n1|Ann".
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(spec.subtype)
        .arg(spec.ownType, spec.subject)
        .arg(spec.flags)
        .arg(spec.name, spec.author);
}

// Tells a line with an arrow head from a plain one, as the head is the part with a fill. A comment
// without paths gives false.
bool importHasFilledPath(const AnnotSpec& spec)
{
    for (const AnnotSpec::Path& path : spec.paths) {
        if (path.fill.isValid()) {
            return true;
        }
    }
    return false;
}

} // namespace

// Lets the test table store whole AnnotSpec values and QFETCH read them back. It has to stand at
// global scope, before the first use.
Q_DECLARE_METATYPE(AnnotSpec)

// Imported comments made again with the comment tools' builders, and the
// labels of imported stamps.
class CommentImportTest : public QObject
{
    Q_OBJECT

private slots:
    void importedCommentsAreRebuilt_data()
    {
        QTest::addColumn<AnnotSpec>("imported");
        QTest::addColumn<QString>("summary");

        // The number of points decides what a polygon becomes: three keep subtype 15 and the own
        // type, while two give subtype 5 and an empty own type.
        const QList<QPointF> two{{10, 10}, {90, 60}};
        const QList<QPointF> three{{10, 10}, {90, 60}, {10, 60}};
        QTest::newRow("an arrow becomes the Ink placeholder of a line")
            << importWith(importComment(AnnotSubtype::Ink, "Line", two), "Arrow") << "15|Line|Arrow|4|n1|Ann";
        QTest::newRow("a polyline becomes a pencil stroke")
            << importComment(AnnotSubtype::Ink, "PolyLine", two) << "15|PolyLine|Polygonal Line|4|n1|Ann";
        QTest::newRow("a polyline's own subject stays")
            << importWith(importComment(AnnotSubtype::Ink, "PolyLine", two), "Route") << "15|PolyLine|Route|4|n1|Ann";
        QTest::newRow("a cloud") << importWith(importComment(AnnotSubtype::Ink, "Polygon", three), "Cloud")
                                 << "15|Polygon|Cloud|4|n1|Ann";
        QTest::newRow("a two-vertex polygon becomes a rectangle")
            << importComment(AnnotSubtype::Ink, "Polygon", two) << "5||Rectangle|4|n1|Ann";
        // The appearance stops the fallback to a rectangle: the subtype stays 15 and no subject is
        // filled in, though the own type is still cleared.
        QTest::newRow("a two-vertex polygon with an appearance stays as described")
            << importWith(importComment(AnnotSubtype::Ink, "Polygon", two), "", "0 0 m 1 1 l S") << "15|||4|n1|Ann";
        QTest::newRow("a caret") << importComment(AnnotSubtype::Text, "Caret") << "1|Caret|Inserted Text|4|n1|Ann";
        QTest::newRow("a text box") << importComment(AnnotSubtype::FreeText, "") << "3||Text Box|4|n1|Ann";
        QTest::newRow("a stamp") << importComment(AnnotSubtype::Stamp, "") << "13||Stamp|4|n1|Ann";
        AnnotSpec pictured = importComment(AnnotSubtype::Stamp, "");
        pictured.image = QImage(4, 4, QImage::Format_RGB32);
        QTest::newRow("a stamp with a picture stays as described") << pictured << "13|||4|n1|Ann";
        AnnotSpec attached = importComment(AnnotSubtype::FileAttachment, "");
        attached.fileName = "a.txt";
        attached.fileData = "hello";
        QTest::newRow("an attachment") << attached << "17||File Attachment|4|n1|Ann";
        QTest::newRow("an attachment without a file name stays as described")
            << importComment(AnnotSubtype::FileAttachment, "") << "17|||4|n1|Ann";
        QTest::newRow("a sticky note stays as described")
            << importWith(importComment(AnnotSubtype::Text, ""), "Note") << "1||Note|4|n1|Ann";
        // The hidden flag, 2, is added to the 4 the comment came with, which makes 6.
        AnnotSpec reply = importComment(AnnotSubtype::Text, "");
        reply.inReplyTo = "n0";
        reply.replyType = "R";
        QTest::newRow("a reply is hidden") << reply << "1|||6|n1|Ann";
        // No reply type is set here, and the comment still counts as a reply.
        AnnotSpec rebuiltReply = importComment(AnnotSubtype::FreeText, "");
        rebuiltReply.inReplyTo = "n0";
        QTest::newRow("a rebuilt reply is hidden too") << rebuiltReply << "3||Text Box|6|n1|Ann";
        // Copied from reply with its target set, so the reply type alone accounts for 4 instead of
        // 6.
        AnnotSpec grouped = reply;
        grouped.replyType = "Group";
        QTest::newRow("a grouped reply keeps its flags") << grouped << "1|||4|n1|Ann";
    }

    void importedCommentsAreRebuilt()
    {
        QFETCH(AnnotSpec, imported);
        QFETCH(QString, summary);
        // The size is compared first because a failed QCOMPARE leaves the function, so at(0) is
        // not reached on an empty list.
        const QList<AnnotSpec> rebuilt = CommentImport::rebuild({imported});
        QCOMPARE(rebuilt.size(), 1);
        QCOMPARE(importSummary(rebuilt.at(0)), summary);
        // Page and dates are not part of the summary, so they are compared here.
        QCOMPARE(rebuilt.at(0).page, 1);
        QCOMPARE(rebuilt.at(0).modified, imported.modified);
        QCOMPARE(rebuilt.at(0).creationDate, imported.creationDate);
    }

    void rebuiltMarksTakeTheCommentsStyle()
    {
        // The subject merely contains "arrow", in lower case, and that is enough for a head.
        AnnotSpec line = importWith(importComment(AnnotSubtype::Ink, "Line", {{10, 10}, {90, 60}}), "an arrow, really");
        line.color = QColor(0, 0, 255);
        line.borderWidth = 3;
        line.contents = "see here";
        // With no colour set and a width of 0, this line shows the fallbacks: the red 217, 48, 37,
        // a width of 1 and the subject "Line".
        AnnotSpec plain = importComment(AnnotSubtype::Ink, "Line", {{10, 10}, {90, 60}});
        plain.borderWidth = 0;
        const QList<AnnotSpec> rebuilt = CommentImport::rebuild({line, plain});
        QVERIFY(importHasFilledPath(rebuilt.at(0))); // the head
        QCOMPARE(rebuilt.at(0).color, QColor(0, 0, 255));
        QCOMPARE(rebuilt.at(0).borderWidth, 3.0);
        QCOMPARE(rebuilt.at(0).contents, QStringLiteral("see here"));
        QVERIFY(!importHasFilledPath(rebuilt.at(1)));
        QCOMPARE(rebuilt.at(1).color, QColor(217, 48, 37));
        QCOMPARE(rebuilt.at(1).borderWidth, 1.0);
        QCOMPARE(rebuilt.at(1).subject, QStringLiteral("Line"));
    }

    void caretsAreSizedByTheirHeightFromSixPoints_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("width");
        // A caret is 1.6 times its size wide, its size 0.45 of the line height
        // and at least 6, with a point of margin on each side.
        QTest::newRow("4 points counts as 6") << 4.0 << 11.6;
        // 0.45 of 20 is 9, times 1.6 is 14.4, and the two margins make 16.4. For 4 points, 1.8 is
        // raised to 6, which gives 9.6 and then 11.6.
        QTest::newRow("20 points") << 20.0 << 16.4;
    }

    void caretsAreSizedByTheirHeightFromSixPoints()
    {
        QFETCH(double, height);
        QFETCH(double, width);
        AnnotSpec caret = importComment(AnnotSubtype::Text, "Caret");
        caret.rect = QRectF(100, 100, 10, height);
        const AnnotSpec rebuilt = CommentImport::rebuild({caret}).at(0);
        // Compared in whole tenths of a point, so that rounding errors of the floating-point sums
        // don't fail the test.
        QCOMPARE(qRound(rebuilt.rect.width() * 10), qRound(width * 10));
        // The caret grows around the middle of the imported rectangle, 100 + 10 / 2, and not from
        // its left edge.
        QCOMPARE(rebuilt.rect.center().x(), 105.0);
    }

    void stampLabels_data()
    {
        QTest::addColumn<QString>("iconName");
        QTest::addColumn<QString>("contents");
        QTest::addColumn<QString>("label");
        // "#SBNotApproved" loses everything up to the #, then SB; "NotApproved" is split before
        // its second capital and put in upper case.
        QTest::newRow("after the last #, without SB") << "#SBNotApproved" << "" << "NOT APPROVED";
        // The contents "x" are passed to show that a usable name wins over them.
        QTest::newRow("a plain name") << "Approved" << "x" << "APPROVED";
        QTest::newRow("SH and D only before a capital") << "SHSignHere" << "" << "SIGN HERE";
        QTest::newRow("D before a lower-case letter stays") << "Draft" << "" << "DRAFT";
        QTest::newRow("the contents without a name") << "" << "ok" << "OK";
        QTest::newRow("nothing at all") << "" << "" << "STAMP";
        QTest::newRow("nothing after the #") << "Stamp#" << "fine" << "FINE";
    }

    void stampLabels()
    {
        QFETCH(QString, iconName);
        QFETCH(QString, contents);
        QFETCH(QString, label);
        QCOMPARE(CommentImport::stampLabel(iconName, contents), label);
    }
};

QUORVALE_TEST(CommentImportTest)
#include "CommentImportTest.moc"
