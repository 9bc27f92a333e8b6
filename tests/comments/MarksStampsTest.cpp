/*
 * Pins down the stamp tables and the three forms of stamp built from their entries: text in a
 * double frame, text with a byline, and a picture from a file. The table test fixes order, labels
 * and colours, and the later tests rely on that order when they pick entries by index. For text
 * stamps the expected geometry is rebuilt from Marks::layoutText and fixed margins, so it follows
 * the font's real outlines. Picture stamps read files written into a temporary directory just
 * before the call, while unreadable ones must still yield a mark of a fixed size.
 */
#include "Marks.h"
#include "MarksTestTools.h"
#include "TestRegistry.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(StampEntry)

namespace {

// The expected colours are written out here rather than taken from Marks, so a changed table
// colour fails the test instead of changing both sides.
const QColor stampsGreen(30, 142, 74);
const QColor stampsRed(192, 57, 43);
const QColor stampsBlue(43, 95, 168);

// A fixed moment passed to the stamp calls below, so the byline does not depend on when the test
// runs.
const QDateTime stampsWhen(QDate(2024, 3, 5), QTime(14, 30));

// Measures the outlines themselves, not the font's advance or line height. Width 0 turns wrapping
// off, so the text is measured without wrapping at the origin and only its size is of use to
// callers.
QRectF stampsBounds(const QString& text, double size, bool bold)
{
    QPainterPath path;
    Marks::layoutText(&path, text, QPointF(), 0, size, bold);
    return path.boundingRect();
}

// The time comes before the date, both in the short format of the default locale, so the expected
// text follows the machine's settings. The arguments go to a single arg() call, which replaces the
// markers in one pass; a percent marker inside the author's name would not be filled in by a later
// argument.
QString stampsByline(const QString& author)
{
    const QLocale locale;
    return QStringLiteral("By %1 at %2, %3")
        .arg(author, locale.toString(stampsWhen.time(), QLocale::ShortFormat),
             locale.toString(stampsWhen.date(), QLocale::ShortFormat));
}

// Kind 0 is the kind of the standard stamps too; what sets this entry apart is its filled picture
// path. The colour is left invalid, and the picture tests expect it to stay so in the finished
// mark.
StampEntry stampsPictureEntry(const QString& path)
{
    return {QStringLiteral("custom:") + path, QStringLiteral("mine"), QColor(), 0, path};
}

} // namespace

// The directory is a member, so the files written by one row last until the test object is
// destroyed. File names carry the pixel size or the row's tag, which keeps rows from overwriting
// one another.
class MarksStampsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void tablesListTheirEntriesInOrder()
    {
        using Row = std::tuple<QString, QString, QColor>;
        // The sequence is part of the expectation. Other tests take entries by position: at(8) is
        // notForPublicRelease here, and at(0) is approved. Inserting a row in the middle therefore
        // shifts what those tests build.
        const QList<Row> standard = {
            {"approved", "APPROVED", stampsGreen},
            {"notApproved", "NOT APPROVED", stampsRed},
            {"draft", "DRAFT", stampsBlue},
            {"final", "FINAL", stampsGreen},
            {"completed", "COMPLETED", stampsGreen},
            {"confidential", "CONFIDENTIAL", stampsRed},
            {"forComment", "FOR COMMENT", stampsBlue},
            {"forPublicRelease", "FOR PUBLIC RELEASE", stampsBlue},
            {"notForPublicRelease", "NOT FOR PUBLIC RELEASE", stampsRed},
            {"void", "VOID", stampsRed},
            {"preliminary", "PRELIMINARY RESULTS", stampsBlue},
            {"informationOnly", "INFORMATION ONLY", stampsBlue},
        };
        const QList<Row> dynamic = {
            {"dynApproved", "APPROVED", stampsGreen},       {"dynReviewed", "REVIEWED", stampsBlue},
            {"dynReceived", "RECEIVED", stampsBlue},        {"dynRevised", "REVISED", stampsBlue},
            {"dynConfidential", "CONFIDENTIAL", stampsRed},
        };
        // Cuts an entry down to the fields the tables above list, in the same tuple order. Kind
        // and picture are left to the loops below.
        const auto rows = [](const QList<StampEntry>& entries) {
            QList<Row> out;
            for (const StampEntry& entry : entries) {
                out.append({entry.id, entry.label, entry.color});
            }
            return out;
        };
        QCOMPARE(rows(Marks::standardStamps()), standard);
        QCOMPARE(rows(Marks::dynamicStamps()), dynamic);
        for (const StampEntry& entry : Marks::standardStamps()) {
            QCOMPARE(entry.kind, 0);
            QVERIFY(entry.picture.isEmpty());
            QCOMPARE(entry.color.alpha(), 255);
        }
        for (const StampEntry& entry : Marks::dynamicStamps()) {
            QCOMPARE(entry.kind, 1);
            QVERIFY(entry.picture.isEmpty());
        }
    }

    void textStampIsFramedAroundItsText_data()
    {
        QTest::addColumn<StampEntry>("entry");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("byline");
        // An empty byline marks a row as a standard stamp. The author is still set to Ann, which
        // shows that the name does not get into the contents of such a stamp.
        QTest::newRow("standard") << Marks::standardStamps().at(8) << "Ann" << QString();
        QTest::newRow("dynamic by a named user")
            << Marks::dynamicStamps().at(0) << "Ann" << stampsByline("Ann");
        // With an empty author the builder puts "(no name)" in the byline, so the expected text is
        // made from those words and not from the empty string.
        QTest::newRow("dynamic without an author name")
            << Marks::dynamicStamps().at(4) << QString() << stampsByline("(no name)");
    }
    void textStampIsFramedAroundItsText()
    {
        QFETCH(StampEntry, entry);
        QFETCH(QString, author);
        QFETCH(QString, byline);
        MarkStyle style;
        style.author = author;
        style.color = QColor(0, 0, 255, 64); // never reaches a stamp
        const QPointF center(300, 400);
        const AnnotSpec spec = Marks::stamp(0, center, entry, style, stampsWhen);
        const bool dynamic = !byline.isEmpty();

        QCOMPARE(spec.contents, dynamic ? entry.label + " - " + byline : entry.label);
        QCOMPARE(spec.color, entry.color);
        // The paths come in drawing order: outer frame, inner frame, label, and for a dynamic
        // stamp the byline. The indexes used below depend on it.
        QCOMPARE(spec.paths.size(), dynamic ? 4 : 3);

        const QRectF label = stampsBounds(entry.label, 18, true);
        // The wider of label and byline sets the box width, with 12 points left on either side.
        // The height adds 16 to the label, 8 above and 8 below. With a byline it adds 31: the
        // byline starts 14 points plus the label's height below the top, which leaves 17 for the
        // byline and the space under it.
        const QRectF by = dynamic ? stampsBounds(byline, 9, false) : QRectF();
        const QRectF box = spec.paths.at(0).path.boundingRect();
        MARKS_NEAR(box.center(), center);
        MARKS_NEAR(box.width(), std::max(label.width(), by.width()) + 24);
        MARKS_NEAR(box.height(), label.height() + (dynamic ? 31 : 16));
        // Two points of margin hold the outer stroke, which reaches half its 2.5 width, 1.25
        // points, beyond the box.
        MARKS_NEAR(spec.rect, box.adjusted(-2, -2, 2, 2));

        const AnnotSpec::Path& outer = spec.paths.at(0);
        QCOMPARE(outer.fill, QColor(Qt::white));
        QCOMPARE(outer.stroke, entry.color);
        QCOMPARE(outer.width, 2.5);
        const AnnotSpec::Path& inner = spec.paths.at(1);
        // Three points inwards leaves a visible gap: the outer stroke takes 1.25 of them and the
        // inner one 0.4, so 1.35 stay free.
        MARKS_NEAR(inner.path.boundingRect(), box.adjusted(3, 3, -3, -3));
        QVERIFY(!inner.fill.isValid());
        QCOMPARE(inner.stroke, entry.color);
        QCOMPARE(inner.width, 0.8);

        // The label centred, 8 points below the top; the byline's top 7 points below the
        // label's height, counted from 7 points below the top.
        const QRectF placedLabel = spec.paths.at(2).path.boundingRect();
        MARKS_NEAR(placedLabel.size(), label.size());
        MARKS_NEAR(placedLabel.center().x(), center.x());
        MARKS_NEAR(placedLabel.top(), box.top() + 8);
        // Text is drawn as filled outlines without a pen, so a valid stroke or a width here would
        // thicken the letters.
        for (qsizetype i = 2; i < spec.paths.size(); ++i) {
            QCOMPARE(spec.paths.at(i).fill, entry.color);
            QVERIFY(!spec.paths.at(i).stroke.isValid());
            QCOMPARE(spec.paths.at(i).width, 0.0);
        }
        if (dynamic) {
            const QRectF placedByline = spec.paths.at(3).path.boundingRect();
            MARKS_NEAR(placedByline.size(), by.size());
            MARKS_NEAR(placedByline.center().x(), center.x());
            MARKS_NEAR(placedByline.top(), box.top() + 7 + label.height() + 7);
        }
    }

    void pictureStampKeepsThePictureProportions_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("points");
        // The rows trace the size rule. 200 x 100 pixels times 0.75 gives 150 x 75 points. 400 x
        // 100 gives 300 x 75, which is over 200 wide, so both sides shrink by 200/300 to 200 x 50.
        // 266 pixels give 199.5 and stay just under the limit.
        QTest::newRow("three quarters of a point per pixel") << QSize(200, 100) << QSizeF(150, 75);
        QTest::newRow("wider than 200 points is scaled down") << QSize(400, 100) << QSizeF(200, 50);
        QTest::newRow("just under 200 points wide is kept") << QSize(266, 40) << QSizeF(199.5, 30);
    }
    void pictureStampKeepsThePictureProportions()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, points);
        QImage picture(pixels, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        // A name that says nothing of the format: the reader goes by the content.
        const QString path =
            m_dir.filePath(QStringLiteral("%1x%2.picture").arg(pixels.width()).arg(pixels.height()));
        // The format has to be named, because QImage::save would otherwise derive it from the
        // suffix, and "picture" is no image format.
        QVERIFY(picture.save(path, "PNG"));
        MarkStyle style;
        const AnnotSpec spec = Marks::stamp(0, {300, 300}, stampsPictureEntry(path), style, stampsWhen);
        // The mark keeps the picture at its full pixel size; only the rectangle it is shown in is
        // scaled.
        QCOMPARE(spec.image.size(), pixels);
        QCOMPARE(spec.subject, QStringLiteral("Custom Stamp"));
        QCOMPARE(spec.contents, QStringLiteral("mine"));
        QVERIFY(!spec.color.isValid());
        QVERIFY(spec.paths.isEmpty());
        MARKS_NEAR(spec.rect.size(), points);
        MARKS_NEAR(spec.rect.center(), QPointF(300, 300));
    }

    void unreadablePictureStampKeepsItsPlace_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Empty bytes tell the test to write no file, so the path points at nothing.
        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not a picture") << QByteArray("this is no picture at all");
        // The explicit length of 16 is needed because the data holds zero bytes; without it the
        // array would end at the first of them. The count is 8 bytes of signature, 4 of chunk
        // length and 4 of chunk type, so the header's own data is absent.
        QTest::newRow("cut-off PNG") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    }
    void unreadablePictureStampKeepsItsPlace()
    {
        QFETCH(QByteArray, bytes);
        QString path = m_dir.filePath(QStringLiteral("missing.png"));
        // The file object goes out of scope with this block, which closes it and flushes the bytes
        // before the stamp call reads the path.
        if (!bytes.isEmpty()) {
            path = m_dir.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(QTest::currentDataTag())));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // Without a picture there are no proportions to follow, so the place is 120 x 60 points
        // centred on the given point: 100 - 60 = 40 and 100 - 30 = 70.
        const AnnotSpec spec = Marks::stamp(2, {100, 100}, stampsPictureEntry(path), MarkStyle(), stampsWhen);
        QVERIFY(spec.image.isNull());
        QCOMPARE(spec.rect, QRectF(40, 70, 120, 60));
        QCOMPARE(spec.subject, QStringLiteral("Custom Stamp"));
        QVERIFY(!spec.color.isValid());
    }
};

// The class with Q_OBJECT is defined in a source file, not in a header, so the moc output has to
// be included after it; without that include its meta-object would not be linked in.
QUORVALE_TEST(MarksStampsTest)
#include "MarksStampsTest.moc"
