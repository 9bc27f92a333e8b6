/*
 * Checks how a feature that needs a shared library, or one of the program's own modules, reports
 * what is missing. Each test pairs a table of rows with a body that runs once per row: the row
 * names the file and the function or entry to ask for, and the sentence expected. An empty
 * sentence means that loading must succeed. The error string starts as "untouched", so a row that
 * succeeds also shows that the error was left alone. Where loading works, the body calls through
 * the pointer it got and checks the answer.
 */
#include "TestRegistry.h"

#include "program/FeatureLibrary.h"

#include "modules/BarcodeModule.h"
#include "modules/CryptoModule.h"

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
        // The words in brackets are the dynamic loader's own, so this row depends on how the
        // system words a file it can't find.
        QTest::newRow("library missing")
            << QByteArray("libquorvale-absent.so.1") << QByteArray("zlibVersion")
            << QStringLiteral("Squeezing needs the library libquorvale-absent.so.1, which couldn't be loaded "
                              "(libquorvale-absent.so.1: cannot open shared object file: No such file or "
                              "directory). Install the package zlib1g.");
        // The library itself loads here and only the lookup of the function fails, which gives a
        // different sentence from a library that isn't there.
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
        // decltype takes the exact pointer type from zlib's header without calling anything.
        // Starting at null lets the end of the test tell whether bind found the function.
        decltype(&::zlibVersion) version = nullptr;
        library.bind(&version, function.constData());
        QString error = QStringLiteral("untouched");
        QCOMPARE(library.isReady(&error), sentence.isEmpty());
        QCOMPARE(error, sentence.isEmpty() ? QStringLiteral("untouched") : sentence);
        // The pointer is looked at only after isReady, so the test holds whether bind or isReady
        // does the loading. A feature that isn't ready must leave it null.
        QCOMPARE(version != nullptr, sentence.isEmpty());
        if (version) {
            // QByteArray compares the characters of the two version strings, not their addresses.
            QCOMPARE(QByteArray(version()), QByteArray(zlibVersion()));
        }
    }

    // The program's own modules come from its module folder alone; a folder
    // without the module, a file that isn't one, and a module without the
    // entry each give the feature a sentence naming what is missing.
    void aFeatureSaysWhichModuleItLacks_data()
    {
        QTest::addColumn<QString>("module");   // "barcodes" or "crypto"
        QTest::addColumn<QString>("folder");   // "build" for the build tree's module folder
        QTest::addColumn<QByteArray>("content"); // written as the module into an empty folder
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QString>("sentence"); // %1 the folder; empty when the module works

        QTest::newRow("module there") << "barcodes" << QStringLiteral("build") << QByteArray()
                                      << QByteArray("quorvale_barcode_module") << QString();
        // A null folder makes the body use a new temporary folder, and without content nothing is
        // written there, so the module file doesn't exist.
        QTest::newRow("module missing")
            << "barcodes" << QString() << QByteArray() << QByteArray("quorvale_barcode_module")
            << QStringLiteral("Drawing barcodes needs Quorvale's module libquorvale-barcodes.so, which isn't in "
                              "%1. Reinstall Quorvale.");
        // The 13 bytes of "not a library" are fewer than an ELF header needs, hence the loader's
        // "file too short". A module that is there but won't load points to a package, while a
        // missing module or entry asks for a reinstall.
        QTest::newRow("module unloadable")
            << "barcodes" << QString() << QByteArray("not a library") << QByteArray("quorvale_barcode_module")
            << QStringLiteral("Drawing barcodes needs the module libquorvale-barcodes.so, which couldn't be loaded "
                              "(%1/libquorvale-barcodes.so: file too short). Install the package libzxing2.");
        // The real module from the build tree is loaded and asked for an entry it doesn't have.
        QTest::newRow("entry missing")
            << "barcodes" << QStringLiteral("build") << QByteArray() << QByteArray("quorvale_absent_module")
            << QStringLiteral("Drawing barcodes needs the module libquorvale-barcodes.so, whose installed version "
                              "lacks quorvale_absent_module. Reinstall Quorvale.");
        QTest::newRow("crypto module there") << "crypto" << QStringLiteral("build") << QByteArray()
                                             << QByteArray("quorvale_crypto_module") << QString();
        QTest::newRow("crypto module missing")
            << "crypto" << QString() << QByteArray() << QByteArray("quorvale_crypto_module")
            << QStringLiteral("Handling certificates and signatures needs Quorvale's module libquorvale-crypto.so, "
                              "which isn't in %1. Reinstall Quorvale.");
        QTest::newRow("crypto module unloadable")
            << "crypto" << QString() << QByteArray("not a library") << QByteArray("quorvale_crypto_module")
            << QStringLiteral("Handling certificates and signatures needs the module libquorvale-crypto.so, which "
                              "couldn't be loaded (%1/libquorvale-crypto.so: file too short). Install the package "
                              "libssl3.");
    }

    void aFeatureSaysWhichModuleItLacks()
    {
        QFETCH(QString, module);
        QFETCH(QString, folder);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, entry);
        QFETCH(QString, sentence);
        // Any value but "crypto" counts as barcodes, so a row for a third module needs a branch of
        // its own here.
        const bool crypto = module == QLatin1String("crypto");
        const char* file = crypto ? "libquorvale-crypto.so" : "libquorvale-barcodes.so";
        // Declared before the feature modules below, so the folder is removed only after they are
        // destroyed.
        QTemporaryDir empty;
        if (folder == QLatin1String("build")) {
            // The variable is overwritten, not just read, because the expected sentence gets its
            // %1 from it further down.
            folder = FeatureLibrary::moduleFolder();
        } else {
            folder = empty.path();
        }
        // Rows with content must leave the folder empty: together with "build" this would write
        // over the module in the build tree.
        if (!content.isEmpty()) {
            // The file is closed at the end of this block, so its bytes are on disk before the
            // module is loaded.
            QFile written(QDir(folder).filePath(QString::fromLatin1(file)));
            QVERIFY(written.open(QIODevice::WriteOnly));
            written.write(content);
        }
        QString error = QStringLiteral("untouched");
        // The interface is a template argument of FeatureModule, so the choice made at run time
        // needs two separate branches.
        if (crypto) {
            const FeatureModule<CryptoModule::Module> signatures(QStringLiteral("Handling certificates and signatures"),
                                                                 folder, file, entry.constData(),
                                                                 QStringLiteral("libssl3"));
            CryptoModule::Module* checker = signatures.get(&error);
            QCOMPARE(error, sentence.isEmpty() ? QStringLiteral("untouched") : sentence.arg(folder));
            QCOMPARE(checker != nullptr, sentence.isEmpty());
            if (checker) {
                // RFC 8032's first Ed25519 example: an empty message.
                const QByteArray key = QByteArray::fromHex(
                    "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
                const QByteArray signature = QByteArray::fromHex(
                    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                    "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b");
                QVERIFY(checker->ed25519Verify(key, QByteArray(), signature));
                // The same key and signature must fail for a message of one byte; otherwise a
                // check that accepts everything would pass.
                QVERIFY(!checker->ed25519Verify(key, QByteArray("x"), signature));
            }
            return;
        }
        const FeatureModule<BarcodeModule::Module> barcodes(QStringLiteral("Drawing barcodes"), folder, file,
                                                            entry.constData(), QStringLiteral("libzxing2"));
        BarcodeModule::Module* encoder = barcodes.get(&error);
        if (!sentence.isEmpty()) {
            QVERIFY(!encoder);
            // The row with a missing entry has no %1 in its sentence, and arg then returns the
            // text unchanged.
            QCOMPARE(error, sentence.arg(folder));
            return;
        }
        QVERIFY(encoder);
        QCOMPARE(error, QStringLiteral("untouched"));
        // Loading and encoding report apart: error belongs to get, problem to encode.
        QString problem;
        const QList<QByteArray> rows = encoder->encode(BarcodeModule::Format::QrCode, "Quorvale", true, &problem);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        // Version 1 of QR Code: 21 x 21 modules.
        QCOMPARE(rows.size(), 21);
        // With 21 modules to a row, a size of 21 means one byte for each module.
        QCOMPARE(rows.constFirst().size(), 21);
    }
};

QUORVALE_TEST(FeatureLibraryTest)
#include "FeatureLibraryTest.moc"
