// The sign dialog: the choices for one signature, with the look's preview.
#include "SignDialog.h"

#include "DigitalIdsDialog.h"
#include "DigitalIdRef.h"
#include "IdListing.h"
#include "Prefs.h"
#include "SignatureInk.h"
#include "SignatureLook.h"
#include "Timestamps.h"
#include "program/App.h"
#include "save/PictureFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What the system's own IDs give as their place; other places are named.
const QLatin1String signOwnKeeping("Quorvale");
// Also the measure for the reduced picture kept by pictureRead, which may be twice as wide and
// high: 1040 pixels.
constexpr int signPreviewWidth = 520;
constexpr int signPreviewMinHeight = 110;

// One row of a combo box: text is what the user reads, data is the value the code works with.
struct SignChoice
{
    const char* text;
    const char* data;
};

// The data words are stored in the preferences and compared in lookWord's callers, so changing one
// loses saved choices and breaks those comparisons. The first row is also the fallback for an
// unknown word. The texts are read as UTF-8 because of the ellipsis.
constexpr SignChoice signLooks[] = {
    {"Name and details", "name"},
    {"My signature (Fill & Sign) and details", "signature"},
    {"A picture and details\u2026", "picture"},
    {"Details only", "none"},
};

// The data is turned into a number when the combo is filled and comes back from docMdpP. These
// texts are read as Latin-1, so a character beyond that would come out garbled.
constexpr SignChoice signChanges[] = {
    {"No changes allowed", "1"},
    {"Filling in forms and signing", "2"},
    {"Filling in forms, signing and commenting", "3"},
};

void signSelectData(QComboBox* combo, const QString& data)
{
    // findData gives -1 for a word that is not in the list, such as an empty preference, and the
    // first row is taken then. In the look combo "none" gives row 3.
    const int index = combo->findData(data);
    combo->setCurrentIndex(index >= 0 ? index : 0);
}

} // namespace

// An empty boxSize means an invisible signature: the look can't be chosen and no preview is drawn.
// The widgets are filled from the preferences first, then connected, and only then does the search
// for IDs begin. It ends in showDigitalIds, which fills the combo and enables the OK button; from
// there each change of ID, look, reason or location leads to updatePreview, and OK leads to
// tryAccept.
SignDialog::SignDialog(QSizeF boxSize, bool certify, QWidget* parent)
    : QDialog(parent), m_boxSize(boxSize), m_certify(certify)
{
    setWindowTitle(certify ? QStringLiteral("Certify document") : QStringLiteral("Sign with a certificate"));

    m_idCombo = new QComboBox;
    m_idCombo->setObjectName(QStringLiteral("SignId"));
    auto* manage = new QPushButton(QStringLiteral("Digital IDs\u2026"));
    auto* idRow = new QHBoxLayout;
    idRow->addWidget(m_idCombo, 1);
    idRow->addWidget(manage);
    m_passwordEdit = new QLineEdit;
    m_passwordEdit->setObjectName(QStringLiteral("SignPassword"));
    m_passwordEdit->setEchoMode(QLineEdit::Password);
    m_passwordLabel = new QLabel(QStringLiteral("Password:"));
    m_reasonEdit = new QLineEdit(Prefs::value(Prefs::signatures::reason).toString());
    m_reasonEdit->setObjectName(QStringLiteral("SignReason"));
    m_reasonEdit->setPlaceholderText(certify ? QStringLiteral("I am the author of this document")
                                             : QStringLiteral("I approve this document"));
    m_locationEdit = new QLineEdit(Prefs::value(Prefs::signatures::location).toString());
    m_locationEdit->setObjectName(QStringLiteral("SignLocation"));
    m_lookCombo = new QComboBox;
    m_lookCombo->setObjectName(QStringLiteral("SignLook"));
    for (const SignChoice& look : signLooks) {
        m_lookCombo->addItem(QString::fromUtf8(look.text), QString::fromLatin1(look.data));
    }

    // What keeps IDs from the list: a module of a smart card that didn't
    // answer, named.
    m_storesNote = new QLabel;
    m_storesNote->setObjectName(QStringLiteral("SignStoresNote"));
    m_storesNote->setWordWrap(true);
    m_storesNote->setVisible(false);
    m_listing = new IdListing(IdListing::Kind::digitalIds, [this] { showDigitalIds(); }, this);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Sign as:"), idRow);
    form->addRow(m_passwordLabel, m_passwordEdit);
    form->addRow(QStringLiteral("Reason:"), m_reasonEdit);
    form->addRow(QStringLiteral("Location:"), m_locationEdit);
    if (certify) {
        m_changesCombo = new QComboBox;
        m_changesCombo->setObjectName(QStringLiteral("SignChanges"));
        for (const SignChoice& choice : signChanges) {
            m_changesCombo->addItem(QString::fromLatin1(choice.text),
                                    QString::fromLatin1(choice.data).toInt());
        }
        // Row 1 is "Filling in forms and signing", so docMdpP gives 2 unless the user chooses
        // otherwise.
        m_changesCombo->setCurrentIndex(1);
        form->addRow(QStringLiteral("Changes allowed:"), m_changesCombo);
    }
    form->addRow(QStringLiteral("Look:"), m_lookCombo);
    m_picturePath = Prefs::value(Prefs::signatures::picture).toString();
    signSelectData(m_lookCombo, Prefs::value(Prefs::signatures::look).toString());
    m_lookCombo->setEnabled(!boxSize.isEmpty());

    auto* previewLabel =
        new QLabel(boxSize.isEmpty() ? QStringLiteral("An invisible signature (no box on the page).")
                                     : QStringLiteral("Preview:"));
    previewLabel->setObjectName(QStringLiteral("SignPreviewLabel"));
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("SignPreview"));
    m_preview->setMinimumHeight(signPreviewMinHeight);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(QStringLiteral("background: white; border: 1px solid #9aa0a6;"));
    m_preview->setVisible(!boxSize.isEmpty());
    const QString url = Timestamps::timestampUrl();
    const QString problem = Timestamps::timestampSettingsProblem();
    // There are three cases: an address means a time stamp will be asked for, neither an address
    // nor a problem means they are turned off, and a problem means they are wanted but the
    // settings can't be used.
    m_timestampNote = new QLabel(
        !url.isEmpty()
            ? QStringLiteral("A timestamp will be added from %1. Only a hash of the signature is sent to "
                             "it.")
                  .arg(Timestamps::timestampServiceName())
        : problem.isEmpty()
            ? QStringLiteral("No timestamp: the signing time will be your computer's clock. (Timestamps "
                             "can be turned on in Preferences > Signatures.)")
            : QStringLiteral("No timestamp: %1 Correct the server address in Preferences > Signatures.")
                  .arg(problem));
    m_timestampNote->setObjectName(QStringLiteral("SignTimestampNote"));
    m_timestampNote->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_okButton = buttons->button(QDialogButtonBox::Ok);
    m_okButton->setText(certify ? QStringLiteral("Certify") : QStringLiteral("Sign"));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_storesNote);
    layout->addWidget(previewLabel);
    layout->addWidget(m_preview, 1);
    layout->addWidget(m_timestampNote);
    layout->addWidget(buttons);

    connect(manage, &QPushButton::clicked, this, &SignDialog::manageDigitalIds);
    connect(buttons, &QDialogButtonBox::accepted, this, &SignDialog::tryAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_idCombo, &QComboBox::currentIndexChanged, this, &SignDialog::digitalIdChanged);
    // activated comes only from the user's own choice, also when the same row is picked again.
    // Setting the row from code therefore never opens the file dialog, and picking the picture row
    // a second time lets the user change the picture.
    connect(m_lookCombo, &QComboBox::activated, this, &SignDialog::lookActivated);
    connect(m_reasonEdit, &QLineEdit::textChanged, this, &SignDialog::updatePreview);
    connect(m_locationEdit, &QLineEdit::textChanged, this, &SignDialog::updatePreview);
    resize(560, sizeHint().height());
    // This has to stay last: it reaches the OK button, the password row, the preview and the
    // listing, which must all exist by then.
    fillDigitalIds(Prefs::value(Prefs::signatures::lastDigitalId).toString());
}

SignDialog::~SignDialog() = default;

// Starts a new search and keeps selectRef in m_wantedRef until the list arrives. Meanwhile the
// combo holds one row without a reference, and both it and the OK button are disabled, so nothing
// can be signed with an ID from the old list.
void SignDialog::fillDigitalIds(const QString& selectRef)
{
    m_wantedRef = selectRef;
    // With the list empty, the index of the waiting row is out of its range, so signerName gives
    // no name and digitalIdChanged asks for no password.
    m_ids.clear();
    {
        // Clearing and adding rows move the current index. The signal is held back so that
        // digitalIdChanged runs once, on the finished combo, by the call further down.
        const QSignalBlocker blocker(m_idCombo);
        m_idCombo->clear();
        m_idCombo->addItem(QStringLiteral("Looking for your digital IDs\u2026"), QString());
    }
    m_idCombo->setEnabled(false);
    m_okButton->setEnabled(false);
    digitalIdChanged();
    m_listing->start();
    // Test runs answer the dialog at once, from the whole list.
    if (App::testMode()) {
        m_listing->waitUntilListed();
    }
}

bool SignDialog::isListing() const
{
    return m_listing->isListing();
}

// Called by the listing when it has results. Row i of the combo must stand for m_ids.at(i),
// because digitalIdChanged and signerName use the combo's index to look into m_ids; sorting or
// skipping rows in one of them alone would show one person's name and sign with another's ID.
void SignDialog::showDigitalIds()
{
    const QString selectRef = m_wantedRef;
    m_ids = m_listing->ids();
    m_storesNote->setText(m_listing->notes().join(QLatin1Char(' ')));
    m_storesNote->setVisible(!m_listing->notes().isEmpty());
    // The dialog is already shown: it grows to give the sentence its lines.
    if (!m_listing->notes().isEmpty() && isVisible()) {
        layout()->activate();
        resize(width(), std::max(height(), sizeHint().height()));
    }
    m_idCombo->setEnabled(true);
    m_okButton->setEnabled(true);
    {
        const QSignalBlocker blocker(m_idCombo);
        m_idCombo->clear();
        for (const WinCrypto::CertInfo& id : std::as_const(m_ids)) {
            QString text = id.name;
            if (!id.email.isEmpty()) {
                text += QStringLiteral(" <%1>").arg(id.email);
            }
            text += QStringLiteral(" \u00b7 %1")
                        .arg(id.selfSigned ? QStringLiteral("self-signed")
                                           : QStringLiteral("issued by ") + id.issuer);
            if (id.keptIn != signOwnKeeping) {
                text += QStringLiteral(" \u00b7 %1").arg(id.keptIn);
            }
            m_idCombo->addItem(text, id.ref);
        }
        // This row has an empty reference too, so tryAccept still refuses although the OK button
        // is enabled.
        if (m_ids.isEmpty()) {
            m_idCombo->addItem(QStringLiteral("(no digital ID yet: create one with Digital IDs\u2026)"),
                               QString());
        }
        // An ID asked for that is no longer there selects none: another
        // one would sign in someone else's name. Only without a wish does
        // the first one come forward.
        int current = selectRef.isEmpty() ? 0 : -1;
        // With three IDs and the second one wanted, current starts at -1, is set to 1 at i = 1 and
        // ends the loop. Without a wish it starts at 0 and the loop doesn't run. If nothing
        // matches it stays -1, which leaves the combo without a choice and digitalId empty.
        for (int i = 0; i < m_ids.size() && current < 0; ++i) {
            if (DigitalIdRef::isSame(m_ids.at(i).ref, selectRef)) {
                current = int(i);
            }
        }
        m_idCombo->setCurrentIndex(current);
    }
    digitalIdChanged();
}

void SignDialog::digitalIdChanged()
{
    const int index = m_idCombo->currentIndex();
    // The index is -1 when nothing is selected and 0 on a row that only carries a message; both
    // fail this test, since m_ids is empty in the second case.
    const bool needsPassword = index >= 0 && index < m_ids.size() && m_ids.at(index).needsPassword;
    m_passwordLabel->setVisible(needsPassword);
    m_passwordEdit->setVisible(needsPassword);
    // A password typed for an ID file never goes to a token as its PIN,
    // where a wrong one counts against the token's tries.
    if (!needsPassword) {
        m_passwordEdit->clear();
    }
    updatePreview();
}

void SignDialog::manageDigitalIds()
{
    // Read before the list is rebuilt, which empties the combo. If the ID was removed in the other
    // dialog, showDigitalIds selects none rather than the next one.
    const QString before = digitalId();
    DigitalIdsDialog dialog(this);
    dialog.exec();
    fillDigitalIds(before);
}

void SignDialog::lookActivated()
{
    if (lookWord() == QLatin1String("picture")) {
        const QString path =
            QFileDialog::getOpenFileName(this, QStringLiteral("Picture for the signature"), QString(),
                                         QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp)"));
        // Cancelling the file dialog keeps the former picture. A new path is remembered at once,
        // even if the sign dialog is cancelled afterwards.
        if (!path.isEmpty()) {
            m_picturePath = path;
            Prefs::setValue(Prefs::signatures::picture, path);
        }
    }
    updatePreview();
}

void SignDialog::updatePreview()
{
    if (m_boxSize.isEmpty()) {
        return;
    }
    // The picture is read from its file once, not at every keystroke.
    const QString path = lookPicturePath();
    const PictureRead none;
    const PictureRead& read = path.isEmpty() ? none : pictureRead(path);
    const QString refusal = read.refusal;
    const QImage picture = read.forPreview;
    // The reduced picture is used here; the look for the document is drawn from the full one.
    const QImage look = appearance(QDateTime::currentDateTime(), picture);
    if (!look.isNull()) {
        // The look is fitted into 520 by 98 pixels (110 less 12) with its proportions kept: 400 by
        // 100 becomes 392 by 98. The label's minimum height is used rather than its current one,
        // so the preview doesn't grow with the window.
        m_preview->setPixmap(
            QPixmap::fromImage(look.scaled(QSize(signPreviewWidth, m_preview->minimumHeight() - 12),
                                           Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
    // A refusal goes first in the tooltip, as a saved signature that couldn't be read leaves the
    // picture null as well.
    const bool nameInstead = lookWord() == QLatin1String("signature") && picture.isNull();
    m_preview->setToolTip(!refusal.isEmpty() ? refusal
                          : nameInstead
                              ? QStringLiteral("No Fill & Sign signature saved yet: the name is shown instead.")
                              : QString());
}

void SignDialog::tryAccept()
{
    // An empty reference covers both no selection and the rows that only carry a message. The
    // dialog stays open, so the user can still choose.
    if (digitalId().isEmpty()) {
        QMessageBox::information(
            this, windowTitle(),
            QStringLiteral("Choose a digital ID first, or create one with Digital IDs\u2026"));
        return;
    }
    // The choices are remembered only on acceptance, and the password isn't among them. Test runs
    // in signDocument never execute the dialog, so their answers don't end up here.
    Prefs::setValues({
        Prefs::entry(Prefs::signatures::reason, reason()),
        Prefs::entry(Prefs::signatures::location, location()),
        Prefs::entry(Prefs::signatures::look, lookWord()),
        Prefs::entry(Prefs::signatures::lastDigitalId, digitalId()),
    });
    accept();
}

void SignDialog::setTestAnswers(const QString& id, const QString& password, const QString& reason,
                                const QString& look)
{
    // This goes before the password: rebuilding the list runs digitalIdChanged while no ID is
    // known, which clears the password field. In test mode the call also waits for the list, so
    // the ID is settled on return.
    fillDigitalIds(id);
    m_passwordEdit->setText(password);
    // A null reason, which QStringList::value gives for a part that isn't there, keeps the
    // remembered one; an empty one that isn't null clears the field.
    if (!reason.isNull()) {
        m_reasonEdit->setText(reason);
    }
    if (!look.isEmpty()) {
        signSelectData(m_lookCombo, look);
    }
    updatePreview();
}

QString SignDialog::digitalId() const
{
    // Without a selection the data is an invalid QVariant, which turns into an empty string.
    // Callers rely on empty meaning that no ID is chosen.
    return m_idCombo->currentData().toString();
}

QString SignDialog::password() const
{
    return m_passwordEdit->text();
}

QString SignDialog::signerName() const
{
    const int index = m_idCombo->currentIndex();
    return index >= 0 && index < m_ids.size() ? m_ids.at(index).name : QString();
}

QString SignDialog::reason() const
{
    // Trimming makes a reason of nothing but spaces count as empty, so detailLines leaves its line
    // out.
    return m_reasonEdit->text().trimmed();
}

QString SignDialog::location() const
{
    return m_locationEdit->text().trimmed();
}

int SignDialog::docMdpP() const
{
    // The combo is made only for certifying; a plain signature gives 0.
    return m_changesCombo ? m_changesCombo->currentData().toInt() : 0;
}

QString SignDialog::lookWord() const
{
    return m_lookCombo->currentData().toString();
}

QString SignDialog::lookPicturePath() const
{
    const QString look = lookWord();
    if (look == QLatin1String("signature")) {
        const QString saved = SignatureInk::savedSignaturePath(false);
        // None saved yet is no refusal: the name is drawn instead.
        return QFileInfo::exists(saved) ? saved : QString();
    }
    if (look == QLatin1String("picture")) {
        return m_picturePath;
    }
    return {};
}

// Keeps the last picture read, known by path, size and time of change, so a file edited under the
// same name is read again. A refusal is kept the same way and isn't retried until the file
// changes. The reference returned points at that one kept entry, which the next call with another
// file overwrites.
const SignDialog::PictureRead& SignDialog::pictureRead(const QString& path) const
{
    const QFileInfo file(path);
    // A file that doesn't exist gets -1, which sets it apart from an empty one with size 0 and has
    // it read once it appears.
    const qint64 size = file.exists() ? file.size() : -1;
    const QDateTime modified = file.lastModified();
    if (m_pictureRead.path != path || m_pictureRead.size != size || m_pictureRead.modified != modified) {
        // Starting from a fresh entry keeps the refusal or pictures of the former file from
        // staying behind.
        m_pictureRead = PictureRead{};
        m_pictureRead.path = path;
        m_pictureRead.size = size;
        m_pictureRead.modified = modified;
        m_pictureRead.picture = PictureFile::read(path, &m_pictureRead.refusal);
        // The preview is at most a few hundred pixels wide: drawing the
        // whole picture at every keystroke would cost as much as reading it.
        const QSize most(2 * signPreviewWidth, 2 * signPreviewWidth);
        const QImage& picture = m_pictureRead.picture;
        // A picture of 4160 by 2080 is reduced to 1040 by 520, while one of 800 by 600 is within
        // the limit and is shared, not enlarged.
        m_pictureRead.forPreview = picture.width() > most.width() || picture.height() > most.height()
                                       ? picture.scaled(most, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                       : picture;
    }
    return m_pictureRead;
}

// Gives the picture in full size, or a null image when the look uses none. refusal may be null,
// and it is left untouched when there is no picture to read.
QImage SignDialog::lookPicture(QString* refusal) const
{
    const QString path = lookPicturePath();
    if (path.isEmpty()) {
        return {};
    }
    const PictureRead& read = pictureRead(path);
    if (refusal) {
        *refusal = read.refusal;
    }
    return read.picture;
}

QStringList SignDialog::detailLines(const QDateTime& time) const
{
    const QString name = signerName();
    // The time comes from the caller, so that signDocument can show the same moment that it puts
    // into the signature. The first two lines are there in every case; reason and location add
    // theirs only when filled in, which gives two to four lines.
    QStringList lines{
        QStringLiteral("Digitally signed by %1").arg(name.isEmpty() ? QStringLiteral("(name)") : name),
        QStringLiteral("Date: %1").arg(SignatureLook::signatureDateText(time))};
    if (!reason().isEmpty()) {
        lines.append(QStringLiteral("Reason: %1").arg(reason()));
    }
    if (!location().isEmpty()) {
        lines.append(QStringLiteral("Location: %1").arg(location()));
    }
    return lines;
}

QImage SignDialog::appearance(const QDateTime& time) const
{
    // This is the version signDocument uses, with the picture in full size so that the signed look
    // keeps its detail.
    return appearance(time, lookPicture());
}

QImage SignDialog::appearance(const QDateTime& time, const QImage& picture) const
{
    // Without a box there is no size to draw in, so the result is a null image.
    if (m_boxSize.isEmpty()) {
        return {};
    }
    return SignatureLook::renderSignatureLook(m_boxSize, lookWord(), signerName(), detailLines(time),
                                              picture);
}
