/*
 * Drives a PreferencesDialog through its named child widgets and compares what it shows with what
 * it reads from and leaves in QSettings. The store is cleared around each test, which first stores
 * the values it needs and then builds the dialog, because the stored values are read while the
 * dialog is built. Changes made in the widgets reach the store through apply() or the Apply and OK
 * buttons, and the tests read them back from there. Tests with a _data function run once for each
 * row, with init() and cleanup() around each row.
 */
#include "TestRegistry.h"

#include "Identity.h"
#include "PreferencesDialog.h"
#include "Prefs.h"
#include "TestModeScope.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Every setting of the dialog read when it opens and written back on Apply.
class PreferencesDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Test runs never ask the desktop which program opens PDF files.
    std::unique_ptr<TestModeScope> m_testMode;
    // Built with a null parent, so this pointer alone deletes it. Widgets fetched through child()
    // belong to it and must not be used after it is reset or built anew.
    std::unique_ptr<PreferencesDialog> m_dialog;

    // Hands over two voices at once, so a stored "Bert" counts as installed and "Carl" does not.
    // Values must be stored before this call to show up in the controls.
    void makeDialog()
    {
        m_dialog = std::make_unique<PreferencesDialog>(nullptr);
        m_dialog->setVoices({"Anna", "Bert"});
    }
    // Looks a widget up by type and object name. The result is null when either differs, and
    // callers use it unchecked, so the names here have to match those set in the dialog.
    template <typename T> T* child(const QString& name) const { return m_dialog->findChild<T*>(name); }
    // Needs a selected row, since currentItem() is null without one.
    QString currentCategory() const { return child<QListWidget>("PrefCategories")->currentItem()->text(); }
    // Takes the button box by type alone, which is enough as long as the dialog has a single one.
    // The role must be among the buttons of that box, or the result is null.
    QPushButton* button(QDialogButtonBox::StandardButton which) const
    {
        return m_dialog->findChild<QDialogButtonBox*>()->button(which);
    }
    // Keeps the order of the list, so comparing the result checks the order of the entries as
    // well.
    QStringList trustedShown() const
    {
        QStringList shown;
        auto* list = child<QListWidget>("TrustedCertificates");
        for (int i = 0; i < list->count(); ++i) {
            shown.append(list->item(i)->text());
        }
        return shown;
    }

private slots:
    // Runs before the first init(), so the scope is already in place when the settings are first
    // cleared.
    void initTestCase() { m_testMode = std::make_unique<TestModeScope>(m_dir); }
    // Runs after the last cleanup(), so that clearing still happens within the scope.
    void cleanupTestCase() { m_testMode.reset(); }
    void init() { QSettings().clear(); }
    // The dialog goes before the store is cleared, so nothing it might still write while being
    // destroyed is left for the next test.
    void cleanup()
    {
        m_dialog.reset();
        QSettings().clear();
    }

    // Every key of the dialog is written, with the defaults when nothing was
    // stored, before applied is emitted once.
    void applyWritesEveryDefaultWhenNothingIsStored()
    {
        makeDialog();
        QCOMPARE(child<QLineEdit>("author")->text(), Prefs::commenting::author.defaultValue.toString());
        // A setting added to the dialog needs its key here too, or nothing checks that Apply
        // writes it.
        const QList<const Prefs::Key*> written = {&Prefs::general::theme,
                                                  &Prefs::pageDisplay::defaultZoom,
                                                  &Prefs::pageDisplay::defaultLayout,
                                                  &Prefs::pageDisplay::useLogicalPageNumbers,
                                                  &Prefs::documents::reopenAtLastPage,
                                                  &Prefs::documents::maxRecent,
                                                  &Prefs::accessibility::fontPercent,
                                                  &Prefs::accessibility::strongFocus,
                                                  &Prefs::readAloud::voice,
                                                  &Prefs::readAloud::rate,
                                                  &Prefs::readAloud::volume,
                                                  &Prefs::security::protectedView,
                                                  &Prefs::commenting::author,
                                                  &Prefs::general::checkUpdates,
                                                  &Prefs::signatures::timestamp,
                                                  &Prefs::signatures::timestampServer,
                                                  &Prefs::signatures::timestampCustomUrl,
                                                  &Prefs::signatures::validateOnOpen,
                                                  &Prefs::signatures::trustedCertificates};
        QStringList missingWhenApplied;
        // The slot runs inside the click, at the moment of the signal, and so sees the store as a
        // listener to applied would. Looking only after the click could not tell a key written
        // before the signal from one written after it.
        connect(m_dialog.get(), &PreferencesDialog::applied, this, [&] {
            QSettings settings;
            for (const Prefs::Key* key : written) {
                if (!settings.contains(Prefs::storedKey(key->key))) {
                    missingWhenApplied.append(key->key);
                }
            }
            // The identity details are no Prefs records: they are stored under "identity/" and
            // their own key, so the loop above does not reach them.
            for (const auto& [key, label] : Identity::fields()) {
                if (!settings.contains("identity/" + key)) {
                    missingWhenApplied.append(key);
                }
            }
        });
        QSignalSpy applied(m_dialog.get(), &PreferencesDialog::applied);
        button(QDialogButtonBox::Apply)->click();
        QCOMPARE(applied.count(), 1);
        QCOMPARE(missingWhenApplied, QStringList());
        QSettings settings;
        for (const Prefs::Key* key : written) {
            // Compared as text because the defaults are of several types.
            QCOMPARE(settings.value(Prefs::storedKey(key->key)).toString(), key->defaultValue.toString());
        }
        // A string list turns into text only when it holds exactly one item, so the comparison
        // above cannot tell an empty list from one of two entries. Here it is compared as a list.
        QCOMPARE(settings.value("signatures/trustedCertificates").toStringList(), QStringList());
        // An absent key would give an invalid QVariant, which differs from an empty string, so
        // this also shows that the empty detail was really written.
        QCOMPARE(settings.value("identity/email"), QVariant(QString()));
        // Apply keeps the dialog open.
        QCOMPARE(m_dialog->result(), 0);
    }

    // Each row stores a value under key, names the combo box, and gives the text it should show
    // and the value Apply should write. A stored value that matches no item is replaced by that of
    // the first item on Apply.
    void combosSelectTheStoredValueElseTheirFirstItem_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("combo");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QVariant>("written");
        // Matching respects case: "Light" is not "light", so the first item, "Dark", is shown and
        // "dark" overwrites what was stored.
        QTest::newRow("theme of another case") << "general/theme" << QVariant("Light") << "theme"
                                               << "Dark" << QVariant("dark");
        QTest::newRow("theme") << "general/theme" << QVariant("system") << "theme"
                               << "Use the Linux setting" << QVariant("system");
        // A settings file may hand numbers back as text. "125" must still find the item for 125,
        // and the number is what gets written.
        QTest::newRow("text size stored as text")
            << "accessibility/fontPercent" << QVariant("125") << "fontPercent"
            << "Larger (125%)" << QVariant(125);
        // There is no rounding to the nearest size: 110 matches nothing and becomes 100, the first
        // item.
        QTest::newRow("text size of no choice")
            << "accessibility/fontPercent" << QVariant(110) << "fontPercent"
            << "Normal (100%)" << QVariant(100);
        QTest::newRow("zoom") << "pageDisplay/defaultZoom" << QVariant("fitWidth") << "defaultZoom"
                              << "Fit width" << QVariant("fitWidth");
        QTest::newRow("an installed voice") << "readAloud/voice" << QVariant("Bert") << "voice"
                                            << "Bert" << QVariant("Bert");
        // makeDialog() offers Anna and Bert only, so "Carl" falls back to the default voice, which
        // is stored as an empty string.
        QTest::newRow("a voice no longer installed") << "readAloud/voice" << QVariant("Carl") << "voice"
                                                     << "Linux default voice" << QVariant("");
        QTest::newRow("timestamp server")
            << "signatures/timestampServer" << QVariant("digicert") << "timestampServer"
            << "DigiCert (timestamp.digicert.com)" << QVariant("digicert");
    }
    void combosSelectTheStoredValueElseTheirFirstItem()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, combo);
        QFETCH(QVariant, written);
        // Stored before the dialog is built, and through storedKey(), so that the general group is
        // spelt as the dialog looks it up.
        QSettings().setValue(Prefs::storedKey(key), stored);
        makeDialog();
        QTEST(child<QComboBox>(combo)->currentText(), "shown");
        m_dialog->apply();
        // Variants are compared, not texts, so for the stored "125" the number 125 must come back;
        // the text would fail.
        QCOMPARE(QSettings().value(Prefs::storedKey(key)), written);
    }

    // The dialog opens before the speech service names its voices: until
    // they come, the stored voice is offered and kept as it is; then the
    // list holds the installed ones and the choice stays when offered.
    void theVoiceListFillsInWhenTheVoicesCome_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("defaultChosenBefore");
        // A list holding just "-" means that setVoices() is not called at all. An empty list means
        // that it is called and names no voice, which has a different outcome.
        QTest::addColumn<QStringList>("voices"); // "-": none came
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("written");
        const QString none = QStringLiteral("-");
        const QString platformDefault = QStringLiteral("Linux default voice");
        // Without a voice list nothing shows that Bert is gone, so he stays on offer and Apply
        // keeps him.
        QTest::newRow("not come, a voice stored") << "Bert" << false << QStringList{none}
                                                  << QStringList{platformDefault, "Bert"} << "Bert";
        QTest::newRow("not come, none stored")
            << "" << false << QStringList{none} << QStringList{platformDefault} << "";
        QTest::newRow("come, the stored one installed") << "Bert" << false << QStringList{"Anna", "Bert"}
                                                        << QStringList{platformDefault, "Anna", "Bert"} << "Bert";
        // Once the list has come, Carl is known to be missing: he is no longer offered and Apply
        // stores the default.
        QTest::newRow("come, the stored one gone") << "Carl" << false << QStringList{"Anna", "Bert"}
                                                   << QStringList{platformDefault, "Anna", "Bert"} << "";
        QTest::newRow("come without voices") << "Bert" << false << QStringList{}
                                             << QStringList{platformDefault} << "";
        // Bert is stored and installed, yet the default picked in the meantime wins. Filling the
        // list must follow the current choice, not go back to the stored one.
        QTest::newRow("the default chosen before they came") << "Bert" << true << QStringList{"Anna", "Bert"}
                                                             << QStringList{platformDefault, "Anna", "Bert"} << "";
    }
    void theVoiceListFillsInWhenTheVoicesCome()
    {
        QFETCH(QString, stored);
        QFETCH(bool, defaultChosenBefore);
        QFETCH(QStringList, voices);
        Prefs::setValue(Prefs::readAloud::voice, stored);
        // Built directly, because makeDialog() would deliver voices at once and skip the state
        // before they come.
        m_dialog = std::make_unique<PreferencesDialog>(nullptr);
        // Fetched before setVoices() and used after it, so the dialog has to refill this combo box
        // rather than replace it.
        auto* voice = child<QComboBox>("voice");
        if (defaultChosenBefore) {
            // Item 0 is the platform's default voice, before and after the list is filled.
            voice->setCurrentIndex(0);
        }
        if (voices != QStringList{"-"}) {
            m_dialog->setVoices(voices);
        }
        QStringList offered;
        for (int i = 0; i < voice->count(); ++i) {
            offered.append(voice->itemText(i));
        }
        QTEST(offered, "offered");
        m_dialog->apply();
        QTEST(Prefs::value(Prefs::readAloud::voice).toString(), "written");
    }

    // The text is matched against the beginning of the category names. "s" fits both Signatures
    // and Security (Enhanced), and the later one in the list stays selected.
    void showCategoryKeepsTheLastMatch_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("category");
        QTest::newRow("sig") << "sig" << "Signatures";
        QTest::newRow("s: Signatures, then Security") << "s" << "Security (Enhanced)";
        QTest::newRow("case is ignored") << "PAGE" << "Page Display";
        QTest::newRow("no match changes nothing") << "xyz" << "Reading";
    }
    void showCategoryKeepsTheLastMatch()
    {
        QFETCH(QString, prefix);
        makeDialog();
        QCOMPARE(currentCategory(), "General");
        // Moves away from General first. Otherwise the row without a match could not tell an
        // unchanged selection from a jump back to the first category.
        m_dialog->showCategory("read");
        m_dialog->showCategory(prefix);
        QTEST(currentCategory(), "category");
        // Pages are found by row number, so the category list and the stacked pages must keep the
        // same order.
        QCOMPARE(child<QStackedWidget>("prefPages")->currentIndex(),
                 child<QListWidget>("PrefCategories")->currentRow());
    }

    // The first apply() changes nothing in the list, so it shows that upper case is for display
    // only: "ab12" appears as "AB12" and is stored as "ab12" again. After that one entry is
    // removed and the dialog cancelled.
    void trustedCertificatesShowInUpperCaseAndAreStoredInLower()
    {
        Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList{"ab12", "cd34"});
        makeDialog();
        QCOMPARE(trustedShown(), QStringList({"AB12", "CD34"}));
        m_dialog->apply();
        QCOMPARE(Prefs::value(Prefs::signatures::trustedCertificates).toStringList(),
                 QStringList({"ab12", "cd34"}));
        child<QListWidget>("TrustedCertificates")->setCurrentRow(0);
        child<QPushButton>("stopTrusting")->click();
        QCOMPARE(trustedShown(), QStringList{"CD34"});
        // Nothing is stored before Apply or OK.
        button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(Prefs::value(Prefs::signatures::trustedCertificates).toStringList(),
                 QStringList({"ab12", "cd34"}));
    }

    void stopTrustingWithoutAnEntryDoesNothing()
    {
        Prefs::setValue(Prefs::signatures::trustedCertificates, QStringList{"ab12"});
        makeDialog();
        // Row -1 clears the selection, so the button has no entry to act on and the list must stay
        // whole.
        child<QListWidget>("TrustedCertificates")->setCurrentRow(-1);
        child<QPushButton>("stopTrusting")->click();
        QCOMPARE(trustedShown(), QStringList{"AB12"});
    }

    // Trimming happens in both directions: the stored "  Ann  " is already shown as "Ann", and the
    // three blanks typed as the city are stored as an empty string.
    void identityDetailsAreTrimmed()
    {
        QSettings().setValue("identity/firstName", "  Ann  ");
        makeDialog();
        QCOMPARE(child<QLineEdit>("identity_firstName")->text(), "Ann");
        child<QLineEdit>("identity_city")->setText("   ");
        // Goes through OK, which applies the values and then closes the dialog as accepted.
        button(QDialogButtonBox::Ok)->click();
        QCOMPARE(m_dialog->result(), int(QDialog::Accepted));
        QCOMPARE(QSettings().value("identity/firstName"), QVariant("Ann"));
        QCOMPARE(QSettings().value("identity/city"), QVariant(""));
    }

    // The server choice follows the check box alone. The address needs both the check box and the
    // "custom" server.
    void timestampControlsFollowTheChoices()
    {
        makeDialog();
        auto* on = child<QCheckBox>("TimestampOn");
        auto* server = child<QComboBox>("timestampServer");
        auto* address = child<QLineEdit>("timestampCustomUrl");
        // Asks the widgets anew on each call, giving the server first and the address second.
        const auto enabled = [&] { return QList<bool>{server->isEnabled(), address->isEnabled()}; };
        QCOMPARE(enabled(), QList<bool>({false, false}));
        on->setChecked(true);
        QCOMPARE(enabled(), QList<bool>({true, false}));
        server->setCurrentIndex(server->findData("custom"));
        QCOMPARE(enabled(), QList<bool>({true, true}));
        // "custom" is still selected here, so the address is disabled because of the check box
        // alone.
        on->setChecked(false);
        QCOMPARE(enabled(), QList<bool>({false, false}));
    }

    // Another time-stamp server's address is taken only as a web address;
    // anything else is refused when applied, and nothing at all is stored.
    void timestampServerAddressesAreWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("taken");
        QTest::newRow("http") << "http://timestamp.example.com" << true;
        // The blanks around it do not count: the address is taken and stored without them.
        QTest::newRow("https with a path") << " https://tsa.example.org/rfc3161 " << true;
        QTest::newRow("a host without a scheme") << "timestamp.example.com" << false;
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        // The scheme is a right one, but "//" and a host are missing, so looking at the scheme
        // alone would not be enough.
        QTest::newRow("a scheme without a host") << "http:timestamp" << false;
        // An empty address is refused too, because the custom server is chosen and time stamps are
        // on.
        QTest::newRow("nothing") << "" << false;
    }
    void timestampServerAddressesAreWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, taken);
        // The author has nothing to do with the address. He shows whether a refusal stores nothing
        // at all or only leaves the address out.
        Prefs::setValue(Prefs::commenting::author, "Before");
        makeDialog();
        // Starts on another page, so that the jump to Signatures after a refusal can be seen.
        m_dialog->showCategory("general");
        child<QCheckBox>("TimestampOn")->setChecked(true);
        auto* server = child<QComboBox>("timestampServer");
        server->setCurrentIndex(server->findData("custom"));
        child<QLineEdit>("timestampCustomUrl")->setText(address);
        child<QLineEdit>("author")->setText("After");
        button(QDialogButtonBox::Ok)->click();
        // Rejected is 0, which is also the result of a dialog not yet finished. A refused OK
        // therefore leaves the dialog usable, and apply() is called on it again below.
        QCOMPARE(m_dialog->result(), int(taken ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(Prefs::value(Prefs::commenting::author), QVariant(taken ? "After" : "Before"));
        QCOMPARE(Prefs::value(Prefs::signatures::timestamp).toBool(), taken);
        QCOMPARE(Prefs::value(Prefs::signatures::timestampCustomUrl).toString(), taken ? address.trimmed() : "");
        auto* problem = child<QLabel>("timestampProblem");
        // The dialog is never shown, so isVisible() would be false in either case. isVisibleTo()
        // tells whether the label would appear if the dialog were shown, which needs the widgets
        // between them to be unhidden as well.
        QCOMPARE(problem->isVisibleTo(m_dialog.get()), !taken);
        QCOMPARE(problem->text(),
                 taken ? QString() : "A timestamp server's address starts with http:// or https://.");
        QCOMPARE(currentCategory(), taken ? "General" : "Signatures");
        // An address that only counts for another server is not looked at.
        if (!taken) {
            // The refused address stays in its field. With a server of the list chosen, the same
            // dialog can be applied.
            server->setCurrentIndex(server->findData("sectigo"));
            QVERIFY(m_dialog->apply());
        }
    }

    // Each stored value differs from its default, such as a volume of 35 against 80, so a control
    // that ignored the store would be noticed.
    void controlsReadAndWriteTheirSettings()
    {
        Prefs::setValue(Prefs::readAloud::rate, -4);
        Prefs::setValue(Prefs::readAloud::volume, 35);
        Prefs::setValue(Prefs::documents::maxRecent, 7);
        Prefs::setValue(Prefs::pageDisplay::useLogicalPageNumbers, false);
        Prefs::setValue(Prefs::commenting::author, "Zoe");
        makeDialog();
        QCOMPARE(child<QSlider>("rate")->value(), -4);
        QCOMPARE(child<QSlider>("volume")->value(), 35);
        QVERIFY(!child<QCheckBox>("useLogicalPageNumbers")->isChecked());
        child<QLineEdit>("author")->setText("  Max  ");
        child<QSlider>("volume")->setValue(60);
        m_dialog->apply();
        QCOMPARE(Prefs::value(Prefs::commenting::author), QVariant("Max"));
        QCOMPARE(Prefs::value(Prefs::readAloud::volume), QVariant(60));
        // These two were not touched in the dialog. Apply writes them too, and must write back
        // what was read, not the defaults 20 and true.
        QCOMPARE(Prefs::value(Prefs::documents::maxRecent), QVariant(7));
        QCOMPARE(Prefs::value(Prefs::pageDisplay::useLogicalPageNumbers), QVariant(false));
    }

    // The Updater page tells what the privacy policy says the check sends.
    void updaterHintAgreesWithThePrivacyPolicy()
    {
        makeDialog();
        QString hint;
        // The hint is recognised by its opening words. If no label begins with them, hint stays
        // empty and the comparison fails.
        const QList<QLabel*> labels = m_dialog->findChildren<QLabel*>();
        for (const QLabel* label : labels) {
            if (label->text().startsWith("Quorvale only installs updates")) {
                hint = label->text();
            }
        }
        QCOMPARE(hint, QStringLiteral("Quorvale only installs updates signed by Tollervane, and only after you "
                                      "agree. The check sends only Quorvale's version and your operating system; "
                                      "like any connection it shows your IP address."));
        // The policy is read from the Qt resources built into the test program, not from the disk.
        QFile privacy(":/legal/PRIVACY.md");
        QVERIFY(privacy.open(QIODevice::ReadOnly));
        QString check;
        for (const QString& line : QString::fromUtf8(privacy.readAll()).split('\n')) {
            // Only this one line is searched, so the policy's item on the update check has to stay
            // unbroken: a fact moved to a following line would not be found.
            if (line.startsWith("- The update check:")) {
                check = line;
            }
        }
        for (const char* fact : {"Quorvale's version", "operating system", "IP address"}) {
            // The fact is passed as the message, so a failure names the one that is missing.
            QVERIFY2(check.contains(fact), fact);
        }
    }

    // Both buttons emit their signal on the click itself, without waiting for Apply or OK.
    void buttonsThatActAtOnce()
    {
        makeDialog();
        QSignalSpy checkNow(m_dialog.get(), &PreferencesDialog::checkUpdatesNow);
        QSignalSpy makeDefault(m_dialog.get(), &PreferencesDialog::makeDefaultRequested);
        child<QPushButton>("checkNow")->click();
        child<QPushButton>("makeDefault")->click();
        QCOMPARE(checkNow.count(), 1);
        QCOMPARE(makeDefault.count(), 1);
        // The click only sends a request. Nothing here answers it, so the status text stays as it
        // is.
        QCOMPARE(child<QLabel>("defaultAppStatus")->text(), "Another app opens your PDF files.");
    }
};

// The .moc file is included below because a class with Q_OBJECT that is declared in a .cpp file
// needs its generated code in the same file.
QUORVALE_TEST(PreferencesDialogTest)
#include "PreferencesDialogTest.moc"
