#include "TestRegistry.h"

#include "program/FeatureLibrary.h"

#include <QTest>

#include <zlib.h>

class FeatureLibraryTest : public QObject
{
    Q_OBJECT

private slots:
    void aFeatureSaysWhichLibraryItLacks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QString>("sentence");

        QTest::newRow("library and function there") << QByteArray("libz.so.1") << QByteArray("zlibVersion")
                                                     << QString();
        QTest::newRow("library missing")
            << QByteArray("libquorvale-absent.so.1") << QByteArray("zlibVersion")
            << QStringLiteral("Squeezing needs the library libquorvale-absent.so.1, which couldn't be loaded "
                              "(libquorvale-absent.so.1: cannot open shared object file: No such file or "
                              "directory). Install the package zlib1g.");
        QTest::newRow("function missing")
            << QByteArray("libz.so.1") << QByteArray("quorvaleAbsent")
            << QStringLiteral("Squeezing needs the library libz.so.1, whose installed version lacks "
                              "quorvaleAbsent. Install the package zlib1g.");
    }

    void aFeatureSaysWhichLibraryItLacks()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, function);
        QFETCH(QString, sentence);
        FeatureLibrary library(QStringLiteral("Squeezing"), file.constData(), QStringLiteral("zlib1g"));
        decltype(&::zlibVersion) version = nullptr;
        library.bind(&version, function.constData());
        QString error = QStringLiteral("untouched");
        QCOMPARE(library.isReady(&error), sentence.isEmpty());
        QCOMPARE(error, sentence.isEmpty() ? QStringLiteral("untouched") : sentence);
        QCOMPARE(version != nullptr, sentence.isEmpty());
        if (version) {
            QCOMPARE(QByteArray(version()), QByteArray(zlibVersion()));
        }
    }
};

QUORVALE_TEST(FeatureLibraryTest)
#include "FeatureLibraryTest.moc"
