/*
 * Lists digital IDs from several kinds of store while one registered smart card module never
 * answers. The stores, the hanging module and an ID file are set up once, and the sign dialog, the
 * digital IDs dialog and a bare IdListing then each list from them. While a dialog is listing, a
 * probe event shows whether the window's thread still responds. The order of the tests matters:
 * the first listing spends the wait for the module, and the later ones have time limits that leave
 * it out.
 */
#include "BuildTree.h"
#include "TestRegistry.h"

#include "DigitalIdsDialog.h"
#include "IdListing.h"
#include "SignDialog.h"
#include "TestCertificates.h"
#include "TestStores.h"
#include "WinCrypto.h"
#include "modules/CertStoreModule.h"
#include "program/App.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

namespace {

// The module's name in the sentence is the one initTestCase() registers it under, so the two must
// change together.
const QString listingUnanswered =
    QStringLiteral("The smart card module \u201chang\u201d didn't answer, so its IDs aren't listed.");

QStringList listingNames(const QComboBox* combo)
{
    QStringList names;
    for (int i = 0; i < combo->count(); ++i) {
        // An entry is the name, then a middle dot and details. Text without the dot is kept whole.
        names.append(combo->itemText(i).section(QStringLiteral(" \u00b7 "), 0, 0));
    }
    return names;
}

// Whether an event posted to the window's thread now is handled within ms.
bool listingAnswersWithin(int ms)
{
    bool handled = false;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&handled] { handled = true; });
    while (!handled && clock.elapsed() < ms) {
        // Returns after about 10 ms when there is plenty to do, so the clock is looked at again. A
        // handler that blocks keeps it from returning at all.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The time is tested once more because an event handled after one long block has set the flag,
    // but too late.
    return handled && clock.elapsed() < ms;
}

} // namespace

// The IDs listed beside the window: a smart card module that never answers
// holds up nothing but its own IDs, is named, and is waited for once.
class IdListingTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestStores::Stores m_stores;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_stores = TestStores::make(m_dir.path());
        QVERIFY2(m_stores.error.isEmpty(), qPrintable(m_stores.error));
        // Both helpers report through a string that is empty on success, so a failure prints its
        // reason.
        const QString registered = TestStores::registerModule(QStringLiteral("hang"), BuildTree::hangingModule());
        QVERIFY2(registered.isEmpty(), qPrintable(registered));
        TestCertificates::Options rsa;
        rsa.rsa = true;
        const TestCertificates::IssuedPtr fileId = TestCertificates::make(QStringLiteral("File Signer"), nullptr, rsa);
        const QString pfx = WinCrypto::digitalIdsFolder() + QStringLiteral("/File Signer.pfx");
        QVERIFY(!TestCertificates::writeId(pfx, *fileId, QStringLiteral("file-pass")).isEmpty());
        // The certificate lies beside the ID as "File Signer.pfx.cer" in plain DER, readable
        // without the ID's password.
        QFile cer(pfx + QStringLiteral(".cer"));
        QVERIFY(cer.open(QIODevice::WriteOnly));
        cer.write(fileId->der);
        App::setTestMode(false);
    }

    // In this order: the first listing waits for the module once, the second
    // not at all.
    void theSignDialogListsEveryStoreThatAnswers_data()
    {
        QTest::addColumn<int>("withinMs");
        // The limit itself plus four seconds for everything else. The second row's bound doesn't
        // include the limit.
        QTest::newRow("first listing: the module is waited for up to the limit")
            << CertStoreModule::listLimitMs + 4000;
        QTest::newRow("second listing: the module isn't waited for again") << 3000;
    }

    void theSignDialogListsEveryStoreThatAnswers()
    {
        QFETCH(int, withinMs);
        QElapsedTimer clock;
        // Started before the dialog is built, so time lost in its constructor counts too.
        clock.start();
        SignDialog dialog(QSizeF(200, 60), false);
        dialog.show();
        QVERIFY(listingAnswersWithin(100));
        // Each turn also runs the window's events, which the listing needs to deliver its result.
        // The loop ends on completion or on time running out, and the check below tells which.
        while (dialog.isListing() && clock.elapsed() < withinMs) {
            QVERIFY2(listingAnswersWithin(100), "the window stopped answering while the IDs were listed");
        }
        QVERIFY2(!dialog.isListing(), qPrintable(QStringLiteral("still listing after %1 ms").arg(clock.elapsed())));
        auto* ids = dialog.findChild<QComboBox*>(QStringLiteral("SignId"));
        QStringList names = listingNames(ids);
        QCOMPARE(names.mid(0, 2), (QStringList{"File Signer", "Database Signer"}));
        // The ID file and the database come first in a fixed order. The other three are sorted
        // because their order among themselves isn't promised.
        names = names.mid(2);
        names.sort();
        QCOMPARE(names, (QStringList{"Bare Signer", "Card Signer", "Token Signer"}));
        auto* note = dialog.findChild<QLabel*>(QStringLiteral("SignStoresNote"));
        QCOMPARE(note->text(), listingUnanswered);
        QVERIFY(note->isVisible());
        // The layout may give the label its height only after more events, so one full line of
        // text is waited for.
        QTRY_VERIFY2(note->height() >= note->fontMetrics().height(), "the sentence has no room");
    }

    void theDigitalIdsDialogListsBesideTheWindowToo()
    {
        DigitalIdsDialog dialog;
        dialog.show();
        // No events have run since show(), so the listing must already be under way here.
        QVERIFY(dialog.isListing());
        QVERIFY(listingAnswersWithin(100));
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.isListing(), 3000);
        // The same five IDs as in the sign dialog: one file, one from the database and three more.
        QCOMPARE(dialog.findChild<QTreeWidget*>(QStringLiteral("DigitalIds"))->topLevelItemCount(), 5);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("DigitalIdsStoresNote"))->text(), listingUnanswered);
    }

    void recipientsAreListedBesideTheWindowToo()
    {
        QStringList listed;
        // The callback refers to listing inside its own initialization, which holds only because
        // it isn't run before start().
        IdListing listing(IdListing::Kind::recipients, [&listed, &listing] {
            for (const WinCrypto::CertInfo& info : listing.ids()) {
                listed.append(info.name);
            }
        }, nullptr);
        listing.start();
        QTRY_VERIFY_WITH_TIMEOUT(!listing.isListing(), 3000);
        // An empty result gives an empty string here, so the comparison fails without reading past
        // the end.
        QCOMPARE(listed.value(0), QStringLiteral("Other Person"));
        QCOMPARE(listing.notes(), QStringList{listingUnanswered});
    }
};

QUORVALE_TEST(IdListingTest)
#include "IdListingTest.moc"
