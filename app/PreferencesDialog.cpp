/*
 * Builds the pages of the settings window, fills their controls from Prefs and Identity, and
 * writes them back as one batch. The constructor makes the category list and the page stack first,
 * then runs the build methods, each of which adds its entry and page through addPage(), and calls
 * load() last because that reaches into the controls of every page. From then on the controls hold
 * the unsaved choices: apply() reads them, may refuse a timestamp address, and otherwise hands the
 * values to Prefs::setValues() and emits applied. The voice list can change later, when
 * setVoices() replaces its entries and tries to keep the choice.
 */
#include "PreferencesDialog.h"

#include "DigitalIdsDialog.h"

#include "Identity.h"
#include "Prefs.h"
#include "ShellIntegration.h"
#include "Theme.h"
#include "Timestamps.h"
#include "Update.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// A hint under a page's controls, in the placeholder colour.
QLabel* hintLabel(const QString& text)
{
    // Made without a parent: the page becomes its owner once the hint is added to the page's form,
    // so every caller has to put the result in a layout.
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    return label;
}

// Selects the item whose value equals value exactly, else the first item.
void selectValue(QComboBox* combo, const QVariant& value)
{
    // findData gives -1 for a value not on offer. A stored zoom of "100", which Prefs::zoomChoices
    // doesn't hold, therefore shows as its first entry, "automatic", and the next apply() stores
    // that instead. The type counts too: a number held as text is not taken to equal an int item.
    const int index = combo->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

// A check box without a label, across both columns.
QCheckBox* spanningCheckBox(QFormLayout* form, const QString& text, const QString& name)
{
    auto* box = new QCheckBox(text);
    box->setObjectName(name);
    form->addRow(box);
    return box;
}

// The range also limits what load() can show: the slider moves a stored value beyond it to the
// nearer end, so a volume of 130 on a 0 to 100 slider becomes 100, and apply() then stores 100.
QSlider* horizontalSlider(int minimum, int maximum)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    return slider;
}

} // namespace

PreferencesDialog::PreferencesDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Preferences"));
    resize(820, 540);

    m_categories = new QListWidget;
    m_categories->setObjectName(QStringLiteral("PrefCategories"));
    m_categories->setFixedWidth(200);
    m_pages = new QStackedWidget;
    m_pages->setObjectName(QStringLiteral("prefPages"));
    // The row number is used directly as the page index, with no table between them. This holds
    // only while entries and pages are added in pairs, in the same order, and neither list is
    // sorted or has an entry removed alone.
    connect(m_categories, &QListWidget::currentRowChanged, m_pages, &QStackedWidget::setCurrentIndex);

    // The call order is the order of the categories on screen. Every one of these has to run
    // before load() and apply(), which use the controls without checking for null.
    buildGeneral();
    buildDocuments();
    buildPageDisplay();
    buildAccessibility();
    buildReading();
    buildCommenting();
    buildIdentity();
    buildSignatures();
    buildSecurity();
    buildUpdater();

    auto* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
    // OK closes the window only when everything was stored. After a refused server address apply()
    // returns false, and the window stays open with the reason showing.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (apply()) {
            accept();
        }
    });
    // Cancel drops what is in the controls but takes back nothing that an earlier Apply has
    // stored. The controls aren't reset either, so a dialog object shown again needs load() to
    // match the settings.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The button box emits accepted for OK but not for a button with the apply role, so Apply
    // needs a connection of its own. The result of apply() is ignored here, as the window stays
    // open either way.
    connect(buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, &PreferencesDialog::apply);

    auto* row = new QHBoxLayout;
    row->addWidget(m_categories);
    row->addWidget(m_pages, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);

    // Runs after the signal connections are made, so that setting the timestamp controls also
    // updates which of them are enabled.
    load();
    // Selecting the row brings the matching page forward through the connection made above.
    m_categories->setCurrentRow(0);
}

// Adds the list entry and the page together, which keeps row n and page n the same category. The
// icon's name also serves as the page's object name, so changing an icon renames the page for
// anything that looks it up. The page owns the returned layout, and widgets put into that layout
// become children of the page.
QFormLayout* PreferencesDialog::addPage(const QString& name, const QString& icon)
{
    new QListWidgetItem(Theme::icon(icon), name, m_categories);
    auto* page = new QWidget;
    page->setObjectName(icon);
    m_pages->addWidget(page);
    return new QFormLayout(page);
}

QComboBox* PreferencesDialog::choiceCombo(const Choices& choices, const QString& name)
{
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    for (const auto& [value, text] : choices) {
        // The second argument is the item's user data, which is where selectValue() searches and
        // where apply() reads with currentData(). The text is for display only and can be reworded
        // without touching stored settings.
        combo->addItem(text, value);
    }
    return combo;
}

void PreferencesDialog::buildGeneral()
{
    QFormLayout* form = addPage(QStringLiteral("General"), QStringLiteral("settings"));
    m_theme = choiceCombo(
        {{QStringLiteral("dark"), QStringLiteral("Dark")},
         {QStringLiteral("light"), QStringLiteral("Light")},
         {QStringLiteral("system"), QStringLiteral("Use the %1 setting").arg(Update::platformName())}},
        QStringLiteral("theme"));
    form->addRow(QStringLiteral("Theme:"), m_theme);
    // Left empty here; load() fills it through showDefaultAppStatus().
    m_defaultAppStatus = new QLabel;
    m_defaultAppStatus->setObjectName(QStringLiteral("defaultAppStatus"));
    form->addRow(QStringLiteral("Default PDF app:"), m_defaultAppStatus);
    auto* makeDefault = new QPushButton(Theme::icon(QStringLiteral("defaultApp")),
                                        QStringLiteral("Make Quorvale the default PDF app\u2026"));
    makeDefault->setObjectName(QStringLiteral("makeDefault"));
    // The click is only passed on as a signal. The status label above keeps its text until
    // showDefaultAppStatus() is called again, so whoever handles the request has to do that after
    // a change.
    connect(makeDefault, &QPushButton::clicked, this, &PreferencesDialog::makeDefaultRequested);
    form->addRow(makeDefault);
    // Here alone the hint stands in the control column, under the button.
    form->addRow(QString(), hintLabel(QStringLiteral("Quorvale asks before it changes your desktop's default "
                                                     "applications. It also appears in \"Open with\" for PDF "
                                                     "files.")));
}

void PreferencesDialog::buildDocuments()
{
    QFormLayout* form = addPage(QStringLiteral("Documents"), QStringLiteral("pages"));
    m_reopenAtLastPage = spanningCheckBox(form, QStringLiteral("Reopen documents at the last page viewed"),
                                          QStringLiteral("reopenAtLastPage"));
    m_recentFiles = new QSpinBox;
    m_recentFiles->setObjectName(QStringLiteral("maxRecent"));
    // The spin box limits what load() puts in: a stored 0 shows as 1 and a stored 500 as 100, and
    // the next apply() writes the limited number back.
    m_recentFiles->setRange(1, 100);
    form->addRow(QStringLiteral("Recent files to remember:"), m_recentFiles);
}

void PreferencesDialog::buildPageDisplay()
{
    QFormLayout* form = addPage(QStringLiteral("Page Display"), QStringLiteral("twoPages"));
    // The tables in Prefs pair two strings, while choiceCombo() takes a QVariant as the value, so
    // each pair is rebuilt with its first string wrapped. Order is kept, which matters because
    // selectValue() falls back on the first entry.
    const auto choices = [](const QList<std::pair<QString, QString>>& list) {
        Choices out;
        for (const auto& [value, text] : list) {
            out.append({value, text});
        }
        return out;
    };
    m_defaultZoom = choiceCombo(choices(Prefs::zoomChoices), QStringLiteral("defaultZoom"));
    form->addRow(QStringLiteral("Default zoom:"), m_defaultZoom);
    m_defaultLayout = choiceCombo(choices(Prefs::layoutChoices), QStringLiteral("defaultLayout"));
    form->addRow(QStringLiteral("Default page layout:"), m_defaultLayout);
    m_logicalPageNumbers =
        spanningCheckBox(form, QStringLiteral("Use the file's page labels (logical page numbers)"),
                         QStringLiteral("useLogicalPageNumbers"));
    form->addRow(
        hintLabel(QStringLiteral("The default zoom and layout are used for files you open from now on.")));
}

void PreferencesDialog::buildAccessibility()
{
    QFormLayout* form = addPage(QStringLiteral("Accessibility"), QStringLiteral("keyboard"));
    // The values are ints, unlike those of the other combo boxes. load() and apply() convert with
    // toInt() for that reason: the settings file can give the number back as text, which would not
    // match any item here.
    m_textSize = choiceCombo({{100, QStringLiteral("Normal (100%)")},
                              {125, QStringLiteral("Larger (125%)")},
                              {150, QStringLiteral("Largest (150%)")}},
                             QStringLiteral("fontPercent"));
    form->addRow(QStringLiteral("Interface text size:"), m_textSize);
    m_strongFocus = spanningCheckBox(form, QStringLiteral("Always show a strong keyboard focus frame"),
                                     QStringLiteral("strongFocus"));
    form->addRow(hintLabel(
        QStringLiteral("Every command has a keyboard shortcut; see the menu. F6 moves between panels.")));
}

void PreferencesDialog::buildReading()
{
    QFormLayout* form = addPage(QStringLiteral("Reading"), QStringLiteral("readAloud"));
    // Entry 0 has to stay the default voice: setVoices() removes only what follows it, and
    // selectValue() falls back on it when a voice isn't found.
    m_voice = choiceCombo({{QString(), QStringLiteral("%1 default voice").arg(Update::platformName())}},
                          QStringLiteral("voice"));
    form->addRow(QStringLiteral("Voice:"), m_voice);
    m_speed = horizontalSlider(-10, 10);
    m_speed->setObjectName(QStringLiteral("rate"));
    form->addRow(QStringLiteral("Speed:"), m_speed);
    m_volume = horizontalSlider(0, 100);
    m_volume->setObjectName(QStringLiteral("volume"));
    form->addRow(QStringLiteral("Volume:"), m_volume);
    form->addRow(hintLabel(
        QStringLiteral("Read Aloud uses the voices installed in speech-dispatcher, on this computer.")));
}

void PreferencesDialog::setVoices(const QStringList& voices)
{
    // Read before the list is emptied, because removing the current item makes another one current
    // and the choice would be lost.
    const QString chosen = m_voice->currentData().toString();
    // Takes out every entry but the default voice, including a stored voice that selectVoice()
    // added earlier. Removing index 1 each time works because the later entries move up.
    while (m_voice->count() > 1) {
        m_voice->removeItem(1);
    }
    for (const QString& voice : voices) {
        m_voice->addItem(voice, voice);
    }
    // Set before selectVoice() runs, so that a chosen voice missing from the new list isn't added
    // again. With "A" chosen and only "B" installed, the list becomes default and "B", the default
    // is selected, and the next apply() stores the default.
    m_voicesKnown = true;
    selectVoice(chosen);
}

void PreferencesDialog::selectVoice(const QString& voice)
{
    // Until the installed voices are known, a stored voice missing from the list can't be told
    // from one that is merely not listed yet. Adding it keeps it selected, so an early OK writes
    // the same voice back rather than replacing it with the default.
    if (!m_voicesKnown && !voice.isEmpty() && m_voice->findData(voice) < 0) {
        m_voice->addItem(voice, voice);
    }
    selectValue(m_voice, voice);
}

void PreferencesDialog::buildCommenting()
{
    QFormLayout* form = addPage(QStringLiteral("Commenting"), QStringLiteral("comment"));
    m_author = new QLineEdit;
    m_author->setObjectName(QStringLiteral("author"));
    m_author->setPlaceholderText(QStringLiteral("Your name"));
    form->addRow(QStringLiteral("Author name:"), m_author);
    form->addRow(
        hintLabel(QStringLiteral("Shown on your comments and on dynamic stamps (\"By ... at ...\"). Other "
                                 "PDF apps show it as the comment's author.")));
}

void PreferencesDialog::buildIdentity()
{
    QFormLayout* form = addPage(QStringLiteral("Identity"), QStringLiteral("identity"));
    // The fields are appended in the order of Identity::fields(), and load() and apply() pair them
    // with that list by index alone. The list therefore has to keep its length and order for as
    // long as the dialog lives.
    for (const auto& [key, label] : Identity::fields()) {
        auto* field = new QLineEdit;
        field->setObjectName(QStringLiteral("identity_") + key);
        m_identity.append(field);
        form->addRow(label + QLatin1Char(':'), field);
    }
    form->addRow(
        hintLabel(QStringLiteral("Offered when you fill in forms and in Fill & Sign. Kept only on this "
                                 "computer; Quorvale never sends it anywhere.")));
}

void PreferencesDialog::buildSignatures()
{
    QFormLayout* form = addPage(QStringLiteral("Signatures"), QStringLiteral("certificate"));
    m_timestamp = spanningCheckBox(form, QStringLiteral("Add a timestamp to my signatures"),
                                   QStringLiteral("TimestampOn"));
    m_timestampServer =
        choiceCombo({{QStringLiteral("sectigo"), QStringLiteral("Sectigo (timestamp.sectigo.com)")},
                     {QStringLiteral("digicert"), QStringLiteral("DigiCert (timestamp.digicert.com)")},
                     {QStringLiteral("custom"), QStringLiteral("Another server\u2026")}},
                    QStringLiteral("timestampServer"));
    form->addRow(QStringLiteral("Timestamp server:"), m_timestampServer);
    m_serverAddress = new QLineEdit;
    m_serverAddress->setObjectName(QStringLiteral("timestampCustomUrl"));
    m_serverAddress->setPlaceholderText(QStringLiteral("http://\u2026 (an RFC 3161 timestamp server)"));
    form->addRow(QStringLiteral("Server address:"), m_serverAddress);
    m_timestampProblem = new QLabel;
    m_timestampProblem->setObjectName(QStringLiteral("timestampProblem"));
    m_timestampProblem->setStyleSheet(QStringLiteral("color: #C0392B;"));
    m_timestampProblem->setWordWrap(true);
    // Takes no room in the form until apply() has a reason to show in it.
    m_timestampProblem->hide();
    form->addRow(m_timestampProblem);
    form->addRow(hintLabel(QStringLiteral(
        "A timestamp proves when you signed, from a trusted clock instead of your computer's. When it is on, "
        "signing sends the server only a hash (a fingerprint) of the signature, plus your IP address as "
        "with any internet connection; nothing about the document itself. Off by default.")));
    m_validateOnOpen = spanningCheckBox(form, QStringLiteral("Check signatures when a document opens"),
                                        QStringLiteral("validateOnOpen"));
    form->addRow(
        hintLabel(QStringLiteral("Signers' certificates and timestamps are checked against the root "
                                 "certificates installed in your certificate store, without going on "
                                 "the internet.")));
    auto* digitalIds =
        new QPushButton(Theme::icon(QStringLiteral("certificate")), QStringLiteral("Digital IDs\u2026"));
    digitalIds->setObjectName(QStringLiteral("digitalIds"));
    connect(digitalIds, &QPushButton::clicked, this, &PreferencesDialog::showDigitalIds);
    form->addRow(QStringLiteral("Digital IDs:"), digitalIds);

    m_trusted = new QListWidget;
    m_trusted->setObjectName(QStringLiteral("TrustedCertificates"));
    m_trusted->setMaximumHeight(90);
    auto* stopTrusting = new QPushButton(QStringLiteral("Stop trusting"));
    stopTrusting->setObjectName(QStringLiteral("stopTrusting"));
    // Deleting a list item also takes it out of its list, and with no current item this deletes a
    // null pointer, which does nothing. The stored list changes only at the next apply(), so
    // Cancel keeps the certificate.
    connect(stopTrusting, &QPushButton::clicked, this, [this] { delete m_trusted->currentItem(); });
    auto* trustedRow = new QHBoxLayout;
    trustedRow->addWidget(m_trusted, 1);
    trustedRow->addWidget(stopTrusting, 0, Qt::AlignTop);
    form->addRow(QStringLiteral("Certificates you trust:"), trustedRow);

    connect(m_timestamp, &QCheckBox::toggled, this, &PreferencesDialog::updateTimestampControls);
    connect(m_timestampServer, &QComboBox::currentIndexChanged, this,
            &PreferencesDialog::updateTimestampControls);
    // Needed although load() sets both controls later: they signal only when their state changes.
    // With timestamps stored as off, the fresh check box doesn't change, and the server controls
    // would stay enabled.
    updateTimestampControls();
}

void PreferencesDialog::buildSecurity()
{
    QFormLayout* form = addPage(QStringLiteral("Security (Enhanced)"), QStringLiteral("shield"));
    // These values go to the settings as they are. With an unknown stored value the first entry is
    // selected, so the order decides that such a value shows as "internet" and not as "off".
    m_protectedView = choiceCombo({{QStringLiteral("internet"), QStringLiteral("Files from the internet")},
                                   {QStringLiteral("off"), QStringLiteral("Off")}},
                                  QStringLiteral("protectedView"));
    form->addRow(QStringLiteral("Protected View:"), m_protectedView);
    form->addRow(hintLabel(QStringLiteral(
        "Files downloaded from the internet open read-only with a yellow bar until you choose Enable "
        "editing. Quorvale always asks before opening an attachment, and never opens program files (.exe, "
        ".bat, .js, .msi and similar). PDF JavaScript never runs.")));
}

void PreferencesDialog::buildUpdater()
{
    QFormLayout* form = addPage(QStringLiteral("Updater"), QStringLiteral("update"));
    m_checkUpdates = spanningCheckBox(
        form, QStringLiteral("Check for updates automatically (when Quorvale starts, and once a day)"),
        QStringLiteral("checkUpdates"));
    auto* checkNow = new QPushButton(Theme::icon(QStringLiteral("update")), QStringLiteral("Check now"));
    checkNow->setObjectName(QStringLiteral("checkNow"));
    // Passed on as a signal at once, whatever the check box above says and without storing it.
    connect(checkNow, &QPushButton::clicked, this, &PreferencesDialog::checkUpdatesNow);
    form->addRow(checkNow);
    form->addRow(
        hintLabel(QStringLiteral("Quorvale only installs updates signed by Tollervane, and only after you "
                                 "agree. The check sends only Quorvale's version and your operating system; "
                                 "like any connection it shows your IP address.")));
}

void PreferencesDialog::updateTimestampControls()
{
    // Both states are read afresh, so it doesn't matter which control signalled. Timestamps on
    // with "custom" enables both controls, on with another server only the list, off neither.
    // Disabled controls keep their contents, and apply() still stores them, so the address is
    // there again when timestamps are turned back on.
    const bool on = m_timestamp->isChecked();
    m_timestampServer->setEnabled(on);
    m_serverAddress->setEnabled(on && m_timestampServer->currentData().toString() == QLatin1String("custom"));
}

void PreferencesDialog::showDigitalIds()
{
    // Runs as a modal dialog on top of this one and returns when it is closed. Its result isn't
    // used, and no control here is reloaded afterwards.
    DigitalIdsDialog dialog(this);
    dialog.exec();
}

void PreferencesDialog::showCategory(const QString& prefix)
{
    // The loop doesn't stop at a match, so a short prefix ends on the last one: "s" selects
    // Signatures (row 7) and then Security (row 8). Callers wanting one page should pass enough
    // letters, as apply() does with the full name.
    for (int i = 0; i < m_categories->count(); ++i) {
        if (m_categories->item(i)->text().startsWith(prefix, Qt::CaseInsensitive)) {
            m_categories->setCurrentRow(i);
        }
    }
}

void PreferencesDialog::load()
{
    selectValue(m_theme, Prefs::value(Prefs::general::theme).toString());
    selectValue(m_defaultZoom, Prefs::value(Prefs::pageDisplay::defaultZoom).toString());
    selectValue(m_defaultLayout, Prefs::value(Prefs::pageDisplay::defaultLayout).toString());
    selectValue(m_textSize, Prefs::value(Prefs::accessibility::fontPercent).toInt());
    // Goes through selectVoice() rather than selectValue(), since the installed voices may not
    // have arrived yet when the constructor loads.
    selectVoice(Prefs::value(Prefs::readAloud::voice).toString());
    selectValue(m_protectedView, Prefs::value(Prefs::security::protectedView).toString());
    selectValue(m_timestampServer, Prefs::value(Prefs::signatures::timestampServer).toString());

    m_reopenAtLastPage->setChecked(Prefs::value(Prefs::documents::reopenAtLastPage).toBool());
    m_logicalPageNumbers->setChecked(Prefs::value(Prefs::pageDisplay::useLogicalPageNumbers).toBool());
    m_strongFocus->setChecked(Prefs::value(Prefs::accessibility::strongFocus).toBool());
    m_checkUpdates->setChecked(Prefs::value(Prefs::general::checkUpdates).toBool());
    m_timestamp->setChecked(Prefs::value(Prefs::signatures::timestamp).toBool());
    m_validateOnOpen->setChecked(Prefs::value(Prefs::signatures::validateOnOpen).toBool());
    m_recentFiles->setValue(Prefs::value(Prefs::documents::maxRecent).toInt());
    m_speed->setValue(Prefs::value(Prefs::readAloud::rate).toInt());
    m_volume->setValue(Prefs::value(Prefs::readAloud::volume).toInt());

    m_author->setText(Prefs::value(Prefs::commenting::author).toString());
    m_serverAddress->setText(Prefs::value(Prefs::signatures::timestampCustomUrl).toString());
    const auto& fields = Identity::fields();
    // Pairs each detail with its field by position, relying on the order in which buildIdentity()
    // made them.
    for (int i = 0; i < fields.size(); ++i) {
        m_identity.at(i)->setText(Identity::value(fields.at(i).first));
    }

    // Without this, a second load() would list every certificate twice.
    m_trusted->clear();
    const QStringList trusted = Prefs::value(Prefs::signatures::trustedCertificates).toStringList();
    for (const QString& entry : trusted) {
        // Shown in capitals, while apply() turns the text back to lower case: "ab12" appears as
        // "AB12" and is stored as "ab12". The item's text is the only copy of the entry, so
        // anything added to it for display would end up in the settings.
        m_trusted->addItem(entry.toUpper());
    }

    showDefaultAppStatus();
}

void PreferencesDialog::showDefaultAppStatus()
{
    m_defaultAppStatus->setText(Shell::isDefaultPdfApp()
                                    ? QStringLiteral("Quorvale opens your PDF files.")
                                    : QStringLiteral("Another app opens your PDF files."));
}

bool PreferencesDialog::apply()
{
    // The address is checked only when it would be used. With timestamps off, or with a listed
    // server chosen, an unfinished address doesn't hold up the other settings and is stored along
    // with them.
    const bool customServer = m_timestamp->isChecked() &&
                              m_timestampServer->currentData().toString() == QLatin1String("custom");
    const QString refusal =
        customServer ? Timestamps::timestampAddressRefusal(m_serverAddress->text()) : QString();
    // Written on every attempt, so a corrected address also clears and hides the reason left by
    // the refusal before it.
    m_timestampProblem->setText(refusal);
    m_timestampProblem->setVisible(!refusal.isEmpty());
    if (!refusal.isEmpty()) {
        // OK or Apply can be pressed from any page, so the page with the faulty address comes
        // forward before the cursor is put into the field. Returning here, ahead of the batch
        // below, keeps the settings all or nothing.
        showCategory(QStringLiteral("Signatures"));
        m_serverAddress->setFocus();
        return false;
    }
    // Collected in memory first, so that the store is touched only once. Text fields are trimmed
    // for storage only: the field itself shows its outer spaces until the next load().
    Prefs::Values values{
        Prefs::entry(Prefs::general::theme, m_theme->currentData()),
        Prefs::entry(Prefs::pageDisplay::defaultZoom, m_defaultZoom->currentData()),
        Prefs::entry(Prefs::pageDisplay::defaultLayout, m_defaultLayout->currentData()),
        Prefs::entry(Prefs::pageDisplay::useLogicalPageNumbers, m_logicalPageNumbers->isChecked()),
        Prefs::entry(Prefs::documents::reopenAtLastPage, m_reopenAtLastPage->isChecked()),
        Prefs::entry(Prefs::documents::maxRecent, m_recentFiles->value()),
        Prefs::entry(Prefs::accessibility::fontPercent, m_textSize->currentData().toInt()),
        Prefs::entry(Prefs::accessibility::strongFocus, m_strongFocus->isChecked()),
        Prefs::entry(Prefs::readAloud::voice, m_voice->currentData().toString()),
        Prefs::entry(Prefs::readAloud::rate, m_speed->value()),
        Prefs::entry(Prefs::readAloud::volume, m_volume->value()),
        Prefs::entry(Prefs::security::protectedView, m_protectedView->currentData()),
        Prefs::entry(Prefs::commenting::author, m_author->text().trimmed()),
    };
    const auto& fields = Identity::fields();
    // The keys are put together here because these details have no Prefs::Key. Their "identity/"
    // group is one that storedKey() would leave unchanged, so leaving it out makes no difference.
    for (int i = 0; i < fields.size(); ++i) {
        // Emptied details are stored as empty, not removed.
        values.append({QStringLiteral("identity/") + fields.at(i).first, m_identity.at(i)->text().trimmed()});
    }
    QStringList trusted;
    for (int i = 0; i < m_trusted->count(); ++i) {
        trusted.append(m_trusted->item(i)->text().toLower());
    }
    values.append({
        Prefs::entry(Prefs::general::checkUpdates, m_checkUpdates->isChecked()),
        Prefs::entry(Prefs::signatures::timestamp, m_timestamp->isChecked()),
        Prefs::entry(Prefs::signatures::timestampServer, m_timestampServer->currentData()),
        Prefs::entry(Prefs::signatures::timestampCustomUrl, m_serverAddress->text().trimmed()),
        Prefs::entry(Prefs::signatures::validateOnOpen, m_validateOnOpen->isChecked()),
        Prefs::entry(Prefs::signatures::trustedCertificates, trusted),
    });
    // One write, flushed to disk once.
    Prefs::setValues(values);
    // Emitted after the write, so a receiver that reads Prefs sees the new values. On OK it comes
    // before the dialog closes.
    emit applied();
    return true;
}
