#include "TestRegistry.h"

#include "AboutDialog.h"
#include "AppVersion.h"
#include "ModalAnswers.h"

#include <QLabel>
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
        QVERIFY(text.contains("Version " + appVersionText()));
        QVERIFY(text.contains(QStringLiteral("Qt %1 (GNU LGPL v3)").arg(qVersion())));
        for (const char* library :
             {"PDFium", "qpdf", "zlib", "libjpeg-turbo", "ZXing-C++", "HarfBuzz", "minizip"}) {
            QVERIFY2(text.contains(library), library);
        }
        QVERIFY(text.contains("Independent JPEG Group"));
    }

    void itsButtonsOpenTheTermsAndThePrivacyPolicy_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("tab");
        QTest::newRow("terms") << "terms" << 0;
        QTest::newRow("privacy") << "privacy" << 1;
    }
    void itsButtonsOpenTheTermsAndThePrivacyPolicy()
    {
        QFETCH(QString, button);
        AboutDialog dialog(nullptr);
        int shownTab = -1;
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
