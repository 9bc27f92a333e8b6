#include "TestRegistry.h"

#include "program/FeatureLibrary.h"

#include "modules/BarcodeModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

    // The program's own modules come from its module folder alone; a folder
    // without the module, a file that isn't one, and a module without the
    // entry each give the feature a sentence naming what is missing.
    void aFeatureSaysWhichModuleItLacks_data()
    {
        QTest::addColumn<QString>("folder");   // "build" for the build tree's module folder
        QTest::addColumn<QByteArray>("content"); // written as the module into an empty folder
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("sentence"); // %1 the folder; empty when the module works

        QTest::newRow("module there") << QStringLiteral("build") << QByteArray() << QByteArray("quorvale_barcode_module")
                                      << QString();
        QTest::newRow("module missing")
            << QString() << QByteArray() << QByteArray("quorvale_barcode_module")
            << QStringLiteral("Drawing barcodes needs Quorvale's module libquorvale-barcodes.so, which isn't in "
                              "%1. Reinstall Quorvale.");
        QTest::newRow("module unloadable")
            << QString() << QByteArray("not a library") << QByteArray("quorvale_barcode_module")
            << QStringLiteral("Drawing barcodes needs the module libquorvale-barcodes.so, which couldn't be loaded "
                              "(%1/libquorvale-barcodes.so: file too short). Install the package libzxing2.");
        QTest::newRow("entry missing")
            << QStringLiteral("build") << QByteArray() << QByteArray("quorvale_absent_module")
            << QStringLiteral("Drawing barcodes needs the module libquorvale-barcodes.so, whose installed version "
                              "lacks quorvale_absent_module. Reinstall Quorvale.");
    }

    void aFeatureSaysWhichModuleItLacks()
    {
        QFETCH(QString, folder);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, entry);
        QFETCH(QString, sentence);
        QTemporaryDir empty;
        if (folder == QLatin1String("build")) {
            folder = FeatureLibrary::moduleFolder();
        } else {
            folder = empty.path();
        }
        if (!content.isEmpty()) {
            QFile module(QDir(folder).filePath(QStringLiteral("libquorvale-barcodes.so")));
            QVERIFY(module.open(QIODevice::WriteOnly));
            module.write(content);
        }
        const FeatureModule<BarcodeModule::Module> barcodes(QStringLiteral("Drawing barcodes"), folder,
                                                            "libquorvale-barcodes.so", entry.constData(),
                                                            QStringLiteral("libzxing2"));
        QString error = QStringLiteral("untouched");
        BarcodeModule::Module* encoder = barcodes.get(&error);
        if (!sentence.isEmpty()) {
            QVERIFY(!encoder);
            QCOMPARE(error, sentence.arg(folder));
            return;
        }
        QVERIFY(encoder);
        QCOMPARE(error, QStringLiteral("untouched"));
        QString problem;
        const QList<QByteArray> rows = encoder->encode(BarcodeModule::Format::QrCode, "Quorvale", true, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Version 1 of QR Code: 21 x 21 modules.
        QCOMPARE(rows.size(), 21);
        QCOMPARE(rows.constFirst().size(), 21);
    }
};

QUORVALE_TEST(FeatureLibraryTest)
#include "FeatureLibraryTest.moc"
