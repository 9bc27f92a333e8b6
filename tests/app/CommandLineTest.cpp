/*
 * Checks how the argument list of a start is read: whether it asks for a test mode, and which
 * entries are documents to open. Each row hands a whole list, program name first, to one
 * CommandLine function and states the answer it must give.
 */
#include "TestRegistry.h"

#include "CommandLine.h"

#include <QTest>

class CommandLineTest : public QObject
{
    Q_OBJECT

private slots:
    void testModeNeedsItsWordAndTwoMoreArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("testMode");
        QTest::newRow("render test") << QStringList{"quorvale", "--render-test", "a.pdf", "a.png"} << true;
        QTest::newRow("screenshot with steps")
            << QStringList{"quorvale", "--screenshot", "a.pdf", "a.png", "wait:9"} << true;
        // Three entries leave one argument after the word, where the first row's four entries
        // leave the two it needs.
        QTest::newRow("render test without picture")
            << QStringList{"quorvale", "--render-test", "a.pdf"} << false;
        QTest::newRow("word not first")
            << QStringList{"quorvale", "a.pdf", "--render-test", "b.png"} << false;
        QTest::newRow("after the end of options")
            << QStringList{"quorvale", "--", "--screenshot", "a.pdf", "a.png"} << false;
    }
    void testModeNeedsItsWordAndTwoMoreArguments()
    {
        QFETCH(QStringList, arguments);
        QTEST(CommandLine::isTestMode(arguments), "testMode");
    }

    void documentsOfANormalStart_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("plain paths") << QStringList{"quorvale", "a.pdf", "/docs/b.pdf"}
                                     << QStringList{"a.pdf", "/docs/b.pdf"};
        QTest::newRow("options are skipped")
            << QStringList{"quorvale", "--printer-unknown", "a.pdf", "-x"} << QStringList{"a.pdf"};
        // The list refused as a test mode above counts as a normal start: the word is dropped like
        // an unknown option and a.pdf is opened.
        QTest::newRow("render test without picture")
            << QStringList{"quorvale", "--render-test", "a.pdf"} << QStringList{"a.pdf"};
        // Only the first "--" ends the options: "-v" before it is dropped, while the second "--"
        // comes back as a path.
        QTest::newRow("paths after -- are never options")
            << QStringList{"quorvale", "-v", "--", "-report.pdf", "--screenshot", "--"}
            << QStringList{"-report.pdf", "--screenshot", "--"};
        QTest::newRow("nothing to open") << QStringList{"quorvale"} << QStringList{};
    }
    void documentsOfANormalStart()
    {
        QFETCH(QStringList, arguments);
        QTEST(CommandLine::documentPaths(arguments), "paths");
    }
};

QUORVALE_TEST(CommandLineTest)
#include "CommandLineTest.moc"
