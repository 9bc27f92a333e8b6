/*
 * Draws lines of text into pictures, has WinOcr::recognize read them and compares the words,
 * boxes, text angle and language with what was drawn. A second group of tests fills a temporary
 * folder with model files and points the OCR data at it through OcrFixtures::DataFolder, to check
 * which languages are listed and which one becomes the default. The files there are empty or hold
 * junk, so that group depends on file names and on how failures are reported. The tests that read
 * words, on the other hand, need a working English model on the machine.
 */
#include "TestRegistry.h"

#include "OcrFixtures.h"
#include "WinOcr.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

namespace {

using Lines = QList<QList<OcrWordBox>>;

// Flattens the result into its words in order, line by line. Boxes and line breaks are dropped, so
// two results compare equal when their words do.
QStringList ocrWords(const Lines& lines)
{
    QStringList words;
    for (const QList<OcrWordBox>& line : lines) {
        for (const OcrWordBox& word : line) {
            words.append(word.text);
        }
    }
    return words;
}

// Creates a file, empty unless bytes are given. A failing QVERIFY marks the test as failed but
// returns only from this helper, so the calling test carries on.
void ocrTouch(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes = {})
{
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A short line of words on a small picture at 300 dpi.
QImage ocrSmallPrint()
{
    return OcrFixtures::printed(QSize(2400, 600), 300, OcrFixtures::sampleLines(1));
}

} // namespace

// Recognition is expected to end up with "en" in each test that checks the language, so another
// default on the machine makes some of them fail.
class WinOcrTest : public QObject
{
    Q_OBJECT

private slots:
    void readsPrintedWordsWithTheirBoxes()
    {
        const QImage picture = OcrFixtures::printed(QSize(2550, 1200), 300, OcrFixtures::sampleLines(3));
        WinOcr::Result result;
        QString error;
        QVERIFY2(WinOcr::recognize(picture, QStringLiteral("en"), &result, &error), qPrintable(error));
        QCOMPARE(result.language, QStringLiteral("en"));
        QCOMPARE(result.lines.size(), 3);
        // The braces wrap one line into a list of lines, which is what ocrWords takes. Joined with
        // spaces, the words must give the printed line again.
        QCOMPARE(ocrWords({result.lines.first()}).join(QLatin1Char(' ')),
                 OcrFixtures::sampleLines(1).first());
        // The first word stands where it was printed, in pixels of the picture.
        const QRectF first = result.lines.first().first().box;
        const QPointF baseline = OcrFixtures::firstBaseline(300);
        // Eight pixels at 300 dpi are less than 0.03 inch: enough for the space beside and below
        // the letters, too little for a box that belongs to another word or is scaled wrongly.
        QVERIFY2(std::abs(first.left() - baseline.x()) < 8, qPrintable(QString::number(first.left())));
        QVERIFY2(std::abs(first.bottom() - baseline.y()) < 8, qPrintable(QString::number(first.bottom())));
        // Lines come top to bottom.
        QVERIFY(result.lines.at(1).first().box.top() > first.bottom());
    }

    void aBlankPictureHasNoLinesAndNoAngle()
    {
        QImage blank(1200, 900, QImage::Format_RGB32);
        blank.fill(Qt::white);
        WinOcr::Result result;
        // The result starts out with old values on purpose. Recognition must replace all of them,
        // or a caller that reuses a Result would see the lines and the angle of the previous
        // picture.
        result.lines = {{OcrWordBox{QStringLiteral("stale"), QRectF(1, 1, 1, 1)}}};
        result.hasAngle = true;
        result.textAngle = 7;
        // An empty language asks for the default one, and the null error pointer must be accepted.
        // A picture without text counts as success, not as a failure.
        QVERIFY(WinOcr::recognize(blank, {}, &result, nullptr));
        QVERIFY(result.lines.isEmpty());
        QVERIFY(!result.hasAngle);
        QCOMPARE(result.textAngle, 0.0);
        QCOMPARE(result.language, QStringLiteral("en"));
    }

    void textAngleIsPositiveForTextTurnedClockwise_data()
    {
        QTest::addColumn<double>("turn");
        QTest::newRow("turned 3 degrees clockwise") << 3.0;
        QTest::newRow("turned 3 degrees counter-clockwise") << -3.0;
        QTest::newRow("straight") << 0.0;
    }

    void textAngleIsPositiveForTextTurnedClockwise()
    {
        QFETCH(double, turn);
        const QImage picture =
            OcrFixtures::printed(QSize(1275, 1650), 150, OcrFixtures::sampleLines(12), 12, turn);
        WinOcr::Result result;
        QVERIFY(WinOcr::recognize(picture, {}, &result, nullptr));
        // Straight text may be reported either without an angle or with one close to 0, so both
        // pass.
        if (turn == 0) {
            QVERIFY2(!result.hasAngle || std::abs(result.textAngle) < 0.25,
                     qPrintable(QString::number(result.textAngle)));
            return;
        }
        QVERIFY(result.hasAngle);
        // A wrong sign can't slip through: for a turn of 3 degrees it would give -3, which is 6
        // away and far beyond the margin of 0.3.
        QVERIFY2(std::abs(result.textAngle - turn) <= 0.3, qPrintable(QString::number(result.textAngle)));
    }

    void largePicturesAreReadSmallerAndTheirBoxesScaledBack()
    {
        // The same print at twice the size on each side: read at half its
        // size, its boxes come back doubled.
        const QImage small = OcrFixtures::printed(QSize(10000, 500), 300, OcrFixtures::sampleLines(1), 20);
        // The default scaling repeats pixels, so each one becomes a block of 2 x 2 and the picture
        // grows from 10000 x 500 to 20000 x 1000 without any new detail.
        QImage large = small.scaled(small.size() * 2);
        // Twice the pixels at twice the density keep the print at the same physical size, so the
        // letters have the same size in points in both pictures.
        large.setDotsPerMeterX(small.dotsPerMeterX() * 2);
        large.setDotsPerMeterY(small.dotsPerMeterY() * 2);
        WinOcr::Result atSize;
        WinOcr::Result halved;
        QVERIFY(WinOcr::recognize(small, {}, &atSize, nullptr));
        QVERIFY(WinOcr::recognize(large, {}, &halved, nullptr));
        QVERIFY(!atSize.lines.isEmpty());
        QCOMPARE(ocrWords(halved.lines), ocrWords(atSize.lines));
        for (qsizetype i = 0; i < atSize.lines.first().size(); ++i) {
            const QRectF box = atSize.lines.first().at(i).box;
            // A box at x = 100 with a width of 40 in the small picture must come back at x = 200
            // with a width of 80: position and size are both scaled.
            QCOMPARE(halved.lines.first().at(i).box,
                     QRectF(box.x() * 2, box.y() * 2, box.width() * 2, box.height() * 2));
        }
    }

    // A language that can't be matched is no error. "en-GB" and "eng" lead to "en" by relation,
    // while "sw-KE" and "not a language" get there only because it is what the machine has.
    void anyTagFallsBackSilentlyToAnInstalledLanguage_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::newRow("empty") << QString();
        QTest::newRow("installed") << QStringLiteral("en");
        QTest::newRow("narrower than an installed one") << QStringLiteral("en-GB");
        QTest::newRow("model name") << QStringLiteral("eng");
        QTest::newRow("not installed") << QStringLiteral("sw-KE");
        QTest::newRow("not a tag") << QStringLiteral("not a language");
    }

    void anyTagFallsBackSilentlyToAnInstalledLanguage()
    {
        QFETCH(QString, tag);
        WinOcr::Result result;
        QString error;
        QVERIFY2(WinOcr::recognize(ocrSmallPrint(), tag, &result, &error), qPrintable(error));
        // The result names the language really used, not the tag asked for, so a caller can notice
        // the fallback.
        QCOMPARE(result.language, QStringLiteral("en"));
        QVERIFY(!result.lines.isEmpty());
    }

    void installedLanguagesAreTagsWithoutTheHelperModels()
    {
        QVERIFY(WinOcr::languages().contains(QStringLiteral("en")));
        QVERIFY(!WinOcr::languages().contains(QStringLiteral("osd")));
        QCOMPARE(WinOcr::defaultLanguage(), QStringLiteral("en"));

        QTemporaryDir dir;
        for (const char* model : {"chi_sim", "chi_tra", "deu_frak", "eng", "equ", "fra", "osd", "xyz"}) {
            // Empty files are enough here, since the list is made from the file names alone.
            ocrTouch(dir, QString::fromLatin1(model) + QStringLiteral(".traineddata"));
        }
        ocrTouch(dir, QStringLiteral("readme.txt"));
        const OcrFixtures::DataFolder folder(dir.path());
        // The order follows the model names and not the tags: chi_sim comes before eng, so
        // "zh-Hans" stands ahead of "en". Models without a known tag, such as deu_frak and xyz,
        // keep their own name. equ and osd are left out, and so is readme.txt.
        QCOMPARE(WinOcr::languages(), QStringList({"zh-Hans", "zh-Hant", "deu_frak", "en", "fr", "xyz"}));
    }

    void theDefaultIsTheFirstInstalledOfTheUsersLanguages_data()
    {
        QTest::addColumn<QStringList>("models");
        QTest::addColumn<QString>("expected");
        // The test runs with the interface languages French, then German.
        QTest::newRow("the first of the user's languages")
            << QStringList{"afr", "deu", "fra"} << QStringLiteral("fr");
        QTest::newRow("the second when the first is missing")
            << QStringList{"afr", "deu"} << QStringLiteral("de");
        // Neither French nor German is there, so the list decides. "zul" is created first, yet
        // "af" is expected, because the installed languages are in order of name.
        QTest::newRow("else the first installed") << QStringList{"zul", "afr"} << QStringLiteral("af");
    }

    void theDefaultIsTheFirstInstalledOfTheUsersLanguages()
    {
        QFETCH(QStringList, models);
        QFETCH(QString, expected);
        // The expected values hold only for a user whose first language is French, so any other
        // environment skips the test instead of failing it.
        if (QLocale::system().uiLanguages().value(0) != QLatin1String("fr")) {
            QSKIP("needs LANGUAGE=fr:de in the environment, as CTest sets it");
        }
        QTemporaryDir dir;
        for (const QString& model : models) {
            ocrTouch(dir, model + QStringLiteral(".traineddata"));
        }
        const OcrFixtures::DataFolder folder(dir.path());
        QCOMPARE(WinOcr::defaultLanguage(), expected);
    }

    void withoutLanguagesNothingIsRecognized()
    {
        QTemporaryDir dir;
        // A model file is present, but osd isn't a language, so the folder must count as having
        // none.
        ocrTouch(dir, QStringLiteral("osd.traineddata"));
        const OcrFixtures::DataFolder folder(dir.path());
        QVERIFY(WinOcr::languages().isEmpty());
        QVERIFY(WinOcr::defaultLanguage().isEmpty());
        WinOcr::Result result;
        // Filled in beforehand to show that a failed call clears the language too.
        result.language = QStringLiteral("stale");
        QString error;
        QVERIFY(!WinOcr::recognize(ocrSmallPrint(), QStringLiteral("en"), &result, &error));
        QCOMPARE(error,
                 QStringLiteral(
                     "Tesseract has no OCR language installed (install a tesseract-ocr language package)."));
        QVERIFY(result.language.isEmpty());
        QVERIFY(!WinOcr::recognize(ocrSmallPrint(), {}, &result, nullptr));
    }

    void damagedLanguageDataFails()
    {
        QTemporaryDir dir;
        // The name is that of a proper model, so English is listed and chosen. The failure comes
        // only when the contents are loaded, which is a different path from having no language at
        // all.
        ocrTouch(dir, QStringLiteral("eng.traineddata"), QByteArray(4096, 'x'));
        const OcrFixtures::DataFolder folder(dir.path());
        QString error;
        WinOcr::Result result;
        QVERIFY(!WinOcr::recognize(ocrSmallPrint(), QStringLiteral("en"), &result, &error));
        // Only the beginning is fixed. What follows is detail that may differ between
        // installations.
        QVERIFY2(error.startsWith(QStringLiteral("Tesseract failed: ")), qPrintable(error));
    }

    void threadsRecognizeAtTheSameTime()
    {
        const QImage picture = ocrSmallPrint();
        WinOcr::Result results[2];
        bool ok[2] = {false, false};
        // Both threads read the same picture, but each writes to its own result and its own flag,
        // so they share nothing that changes. The results are looked at only after both joins.
        std::thread first([&] { ok[0] = WinOcr::recognize(picture, {}, &results[0], nullptr); });
        std::thread second([&] { ok[1] = WinOcr::recognize(picture, {}, &results[1], nullptr); });
        first.join();
        second.join();
        QVERIFY(ok[0] && ok[1]);
        QCOMPARE(ocrWords(results[0].lines), OcrFixtures::sampleLines(1).first().split(QLatin1Char(' ')));
        QCOMPARE(ocrWords(results[1].lines), ocrWords(results[0].lines));
    }
};

QUORVALE_TEST(WinOcrTest)
#include "WinOcrTest.moc"
