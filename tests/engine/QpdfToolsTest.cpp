/*
 * Checks that writeLog returns false, puts "what: message" into the caller's string if one is
 * given, and ends the log with that same text in either case.
 */
#include "TestRegistry.h"

#include "AppData.h"
#include "QpdfTools.h"

#include <QFile>
#include <QTest>

#include <stdexcept>

class QpdfToolsTest : public QObject
{
    Q_OBJECT

    QByteArray qpdfLog()
    {
        QFile f(AppData::subfolder("logs") + "/qpdf.log");
        // A log that can't be opened reads as empty, which makes the endsWith checks fail.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void writeLogFillsErrorAndLog()
    {
        QString error;
        QVERIFY(!QpdfTools::writeLog(&error, "fix-up of a.pdf", std::runtime_error("bad xref")));
        QCOMPARE(error, QStringLiteral("fix-up of a.pdf: bad xref"));
        QVERIFY(qpdfLog().endsWith(" fix-up of a.pdf: bad xref\r\n"));
    }

    void writeLogWithoutErrorOnlyLogs()
    {
        QVERIFY(!QpdfTools::writeLog(nullptr, "layers", std::runtime_error("no /OCProperties")));
        QVERIFY(qpdfLog().endsWith(" layers: no /OCProperties\r\n"));
    }
};

QUORVALE_TEST(QpdfToolsTest)
#include "QpdfToolsTest.moc"
