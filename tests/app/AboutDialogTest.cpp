/*
 * Checks the About window's text, the licence files that must lie beside the built program, and
 * the two buttons that open the legal texts. Each test makes its own dialog and finds the widgets
 * by object name, so those names must stay as they are. A library added to the window's list also
 * needs a licence file and a higher count here.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "AboutDialog.h"
#include "ModalAnswers.h"
#include "program/AppVersion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

// The About window's text and the legal texts it opens.
class AboutDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void itNamesTheVersionsAndTheLibraries()
    {
        AboutDialog dialog(nullptr);
        QCOMPARE(dialog.windowTitle(), "About Quorvale");
        const QString text = dialog.findChild<QLabel*>("aboutText")->text();
        QVERIFY(text.contains("Version " + AppVersion::appVersionText()));
        QVERIFY(text.contains(QStringLiteral("Qt %1 (GNU LGPL v3)").arg(qVersion())));
        for (const char* library :
             {"PDFium", "qpdf", "zlib", "libjpeg-turbo", "ZXing-C++", "HarfBuzz", "minizip"}) {
            QVERIFY2(text.contains(library), library);
        }
        QVERIFY(text.contains("Independent JPEG Group"));
    }

    // The folder the text points to is there in the build, with a text for
    // every library the list names (after its first word: "Qt 6.4.2" is Qt).
    void everyLibraryItNamesHasItsLicenceBesideTheProgram()
    {
        AboutDialog dialog(nullptr);
        const QString text = dialog.findChild<QLabel*>("aboutText")->text();
        const QDir licenses(QFileInfo(BuildTree::program()).absolutePath() + "/licenses");
        // The name ends at the first blank, "<" or "(", so "<li>zlib</li>" gives "zlib", which
        // leads to zlib.txt.
        const QRegularExpression item(QStringLiteral("<li>([^ <(]+)"));
        QStringList named;
        for (const QRegularExpressionMatch& match : item.globalMatch(text)) {
            named.append(match.captured(1));
        }
        QVERIFY(named.contains("PDFium"));
        // The loop below sees only what the expression caught; the exact count makes a missed or
        // an added entry fail here.
        QCOMPARE(named.size(), 8);
        for (const QString& library : std::as_const(named)) {
            QFile licence(licenses.filePath(library + ".txt"));
            QVERIFY2(licence.open(QIODevice::ReadOnly), qPrintable(licence.fileName()));
            // An empty file or a mere stub would open as well, so the size is checked too.
            QVERIFY2(licence.size() > 100, qPrintable(licence.fileName()));
        }
        QFile pdfium(licenses.filePath("PDFium.txt"));
        QVERIFY(pdfium.open(QIODevice::ReadOnly));
        QVERIFY(pdfium.readAll().contains("Copyright 2014 The PDFium Authors"));
    }

    void itsButtonsOpenTheTermsAndThePrivacyPolicy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("tab");
        // The first value is the button's object name, the last the index of the tab it must bring
        // up.
        QTest::newRow("terms") << "terms" << 0;
        QTest::newRow("privacy") << "privacy" << 1;
    }
    void itsButtonsOpenTheTermsAndThePrivacyPolicy()
    {
        QFETCH(QString, button);
        AboutDialog dialog(nullptr);
        // Matches neither row, so a click that opens no window can't pass.
        int shownTab = -1;
        // Has to be in place before the click: a modal window holds up click() until it closes, so
        // the tab is read while the window is open, and then the window is cancelled.
        ModalAnswers answers({[&shownTab](QWidget* legal) {
            shownTab = legal->findChild<QTabWidget*>("legalTabs")->currentIndex();
            ModalAnswers::cancel()(legal);
        }});
        dialog.findChild<QPushButton*>(button)->click();
        QCOMPARE(answers.seen, QStringList{"Terms and Privacy"});
        QTEST(shownTab, "tab");
    }
};

QUORVALE_TEST(AboutDialogTest)
#include "AboutDialogTest.moc"
