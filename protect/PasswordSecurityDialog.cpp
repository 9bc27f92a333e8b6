// PasswordSecurityDialog: passwords, permissions and their checks; the level
// lists and the strength rating.
#include "PasswordSecurityDialog.h"

#include "security/PdfPassword.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The header's extern declaration gives these const arrays external linkage, so it must be
// included here for other files to link to them. Callers pass the lengths 3 and 5 as plain
// numbers, to be changed together with the arrays.
const char* const printLevelNames[3] = {"None", "Low resolution (150 dpi)", "High resolution"};
// Position is the level, so a new name in the middle would shift the meaning of the later ones.
// makeLevelCombo() reads the names as Latin-1.
const char* const changeLevelNames[5] = {
    "None",
    "Inserting, deleting and rotating pages",
    "Filling in form fields and signing existing signature fields",
    "Commenting, filling in form fields and signing existing signature fields",
    "Any except extracting pages",
};

namespace {

// Marks a message as a rating: validate() writes it in front of the strength and then tests for it
// to tell a rating from an error. An error text that began with these words would enable OK.
const QLatin1String passwordStrengthPrefix("Open password strength");

// Made without a parent; the form layout that takes the field gives it one.
QLineEdit* passwordField(const char* objectName)
{
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setObjectName(QLatin1String(objectName));
    return field;
}

// Says how much of a long password PDF keeps: an empty text when both fit.
QString passwordKeptNote(const QString& openText, const QString& permissionsText)
{
    // A count of zero or more means the password is cut after that many characters; a negative one
    // is read as nothing to report.
    const int open = PdfPassword::keptCharacters(openText);
    const int permissions = PdfPassword::keptCharacters(permissionsText);
    const QString keeps = QStringLiteral("PDF keeps the first %1 bytes of a password: ").arg(PdfPassword::keptBytes);
    if (open >= 0 && permissions >= 0) {
        return keeps + QStringLiteral("here the first %1 characters of the open password and the first %2 of the "
                                      "permissions password.")
                           .arg(open)
                           .arg(permissions);
    }
    if (open >= 0 || permissions >= 0) {
        // Just one count is negative here, so the larger is the one to show: 40 and -1 give 40.
        return keeps + QStringLiteral("here its first %1 characters.").arg(std::max(open, permissions));
    }
    return {};
}

QCheckBox* passwordCheck(const QString& text, bool checked, const char* objectName)
{
    auto* box = new QCheckBox(text);
    box->setChecked(checked);
    box->setObjectName(QLatin1String(objectName));
    return box;
}

} // namespace

QComboBox* makeLevelCombo(const char* const* names, int count, int current)
{
    auto* combo = new QComboBox;
    for (int i = 0; i < count; ++i) {
        combo->addItem(QString::fromLatin1(names[i]));
    }
    // Set after the items are in, since adding the first one to an empty box already makes index 0
    // current.
    combo->setCurrentIndex(current);
    return combo;
}

// Length alone is not enough: "abcdefghijkl" has 12 units but one class and is "Weak", while
// "Abcdefgh1234" has 12 units and three classes and is "Strong". Accented letters, spaces and
// symbols all fall into the same fourth class, and a character outside the Basic Multilingual
// Plane counts as two units.
QString passwordStrength(const QString& password)
{
    bool lower = false;
    bool upper = false;
    bool digit = false;
    bool other = false;
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        if (u >= u'a' && u <= u'z') {
            lower = true;
        } else if (u >= u'A' && u <= u'Z') {
            upper = true;
        } else if (u >= u'0' && u <= u'9') {
            digit = true;
        } else {
            other = true;
        }
    }
    const int classes = int(lower) + int(upper) + int(digit) + int(other);
    const qsizetype length = password.size(); // UTF-16 code units
    // The stricter test comes first, because a password that passes it also passes the one for
    // "Medium".
    if (length >= 12 && classes >= 3) {
        return QStringLiteral("Strong");
    }
    if (length >= 8 && classes >= 2) {
        return QStringLiteral("Medium");
    }
    return password.isEmpty() ? QString() : QStringLiteral("Weak");
}

PasswordSecurityDialog::PasswordSecurityDialog(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Password Security - Settings"));
    auto* layout = new QVBoxLayout(this);

    auto* encryption = new QLabel(
        QStringLiteral("Encryption: <b>AES 256-bit</b> (Acrobat X and later, and every current PDF app)."));
    encryption->setTextFormat(Qt::RichText);
    layout->addWidget(encryption);

    auto* openGroup = new QGroupBox(QStringLiteral("Document open"));
    auto* openForm = new QFormLayout(openGroup);
    // Both group boxes start unchecked, so the dialog opens asking for a choice, with OK disabled.
    m_requireOpen =
        passwordCheck(QStringLiteral("Require a password to open the document"), false, "requireOpenPassword");
    m_openPassword = passwordField("openPassword");
    m_openConfirm = passwordField("openPasswordConfirm");
    openForm->addRow(m_requireOpen);
    openForm->addRow(QStringLiteral("Document open password:"), m_openPassword);
    openForm->addRow(QStringLiteral("Confirm password:"), m_openConfirm);
    layout->addWidget(openGroup);

    auto* permissionsGroup = new QGroupBox(QStringLiteral("Permissions"));
    auto* permissionsForm = new QFormLayout(permissionsGroup);
    m_restrict = passwordCheck(QStringLiteral("Restrict editing and printing of the document. A password is needed "
                                              "to change these settings."),
                               false, "restrictPermissions");
    // Starts at the last level, as the changes box does with 4 and the two check boxes with true:
    // ticking the restriction takes nothing away until the user lowers something.
    m_print = makeLevelCombo(printLevelNames, 3, 2);
    m_print->setObjectName(QStringLiteral("printLevel"));
    m_changes = makeLevelCombo(changeLevelNames, 5, 4);
    m_changes->setObjectName(QStringLiteral("changeLevel"));
    m_copy = passwordCheck(QStringLiteral("Enable copying of text, images and other content"), true, "allowCopy");
    m_screenReaders = passwordCheck(
        QStringLiteral("Enable text access for screen reader devices for the visually impaired"), true,
        "allowScreenReaders");
    m_permissionsPassword = passwordField("permissionsPassword");
    m_permissionsConfirm = passwordField("permissionsPasswordConfirm");
    permissionsForm->addRow(m_restrict);
    permissionsForm->addRow(QStringLiteral("Printing allowed:"), m_print);
    permissionsForm->addRow(QStringLiteral("Changes allowed:"), m_changes);
    permissionsForm->addRow(m_copy);
    permissionsForm->addRow(m_screenReaders);
    permissionsForm->addRow(QStringLiteral("Change permissions password:"), m_permissionsPassword);
    permissionsForm->addRow(QStringLiteral("Confirm password:"), m_permissionsConfirm);
    layout->addWidget(permissionsGroup);

    m_encryptMetadata =
        passwordCheck(QStringLiteral("Encrypt the document's metadata too"), true, "encryptMetadata");
    m_encryptMetadata->setToolTip(
        QStringLiteral("Off: search engines and file managers can still read the title, author and keywords"));
    layout->addWidget(m_encryptMetadata);

    m_message = new QLabel;
    m_message->setObjectName(QStringLiteral("securityMessage"));
    m_message->setWordWrap(true);
    m_message->setStyleSheet(QStringLiteral("color: #C0392B;"));
    layout->addWidget(m_message);
    m_kept = new QLabel;
    m_kept->setObjectName(QStringLiteral("passwordKeptNote"));
    m_kept->setWordWrap(true);
    m_kept->hide();
    layout->addWidget(m_kept);

    auto* keep = new QLabel(QStringLiteral("Security is applied now; save the document to keep it. Keep the "
                                           "passwords somewhere safe: a lost open password can't be recovered."));
    keep->setWordWrap(true);
    layout->addWidget(keep);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Kept so that validate() can enable and disable it; the button box owns it.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The two switches and the four text fields are what the message depends on. The levels,
    // copying, screen readers and metadata can't make the entries invalid, so they aren't
    // connected.
    for (QCheckBox* box : {m_requireOpen, m_restrict}) {
        connect(box, &QCheckBox::toggled, this, &PasswordSecurityDialog::validate);
    }
    for (QLineEdit* field : {m_openPassword, m_openConfirm, m_permissionsPassword, m_permissionsConfirm}) {
        connect(field, &QLineEdit::textChanged, this, &PasswordSecurityDialog::validate);
    }
    // No signal has fired yet, so the first state of rows, message and OK is set by hand. This
    // must stay last, since validate() uses the labels and the OK button made above.
    validate();
}

// Starts from default options and fills in a group just when its box is checked, so text left in a
// disabled field is not used. The refusal text isn't asked for here, because validate() keeps OK
// disabled while a password in use is refused.
Security::PasswordOptions PasswordSecurityDialog::options() const
{
    Security::PasswordOptions options;
    if (m_requireOpen->isChecked()) {
        options.openPassword = PdfPassword::prepare(m_openPassword->text());
    }
    if (m_restrict->isChecked()) {
        options.permissionsPassword = PdfPassword::prepare(m_permissionsPassword->text());
        options.permissions.print = m_print->currentIndex();
        options.permissions.changes = m_changes->currentIndex();
        options.permissions.copy = m_copy->isChecked();
        options.permissions.screenReaders = m_screenReaders->isChecked();
    }
    // Belongs to neither group, so it is read whichever of them is checked.
    options.encryptMetadata = m_encryptMetadata->isChecked();
    return options;
}

// The tests run from missing entries through mismatches and refusals to equal passwords, and the
// first hit wins, so the user is led through one problem at a time. With just the open group on,
// "Abcdefgh1234" confirmed as "Abcdefgh123" shows the mismatch and blocks OK; typing the last 4
// turns the message into "Open password strength: Strong", provided the password isn't refused.
void PasswordSecurityDialog::validate()
{
    const bool open = m_requireOpen->isChecked();
    const bool restrict = m_restrict->isChecked();
    for (QWidget* row : {static_cast<QWidget*>(m_openPassword), static_cast<QWidget*>(m_openConfirm)}) {
        row->setEnabled(open);
    }
    // The casts give the braced list a single element type, which the loop needs to deduce it from
    // different widget classes.
    for (QWidget* row : {static_cast<QWidget*>(m_print), static_cast<QWidget*>(m_changes),
                         static_cast<QWidget*>(m_copy), static_cast<QWidget*>(m_screenReaders),
                         static_cast<QWidget*>(m_permissionsPassword), static_cast<QWidget*>(m_permissionsConfirm)}) {
        row->setEnabled(restrict);
    }

    const QString openText = m_openPassword->text();
    const QString permissionsText = m_permissionsPassword->text();
    // What PDF keeps of each password: the profile's refusal, or the bytes.
    QString openRefusal;
    QString permissionsRefusal;
    // An unchecked group is not prepared: its refusal stays empty, so leftover text in it can't
    // block OK.
    const QByteArray openKept = open ? PdfPassword::prepare(openText, &openRefusal) : QByteArray();
    const QByteArray permissionsKept =
        restrict ? PdfPassword::prepare(permissionsText, &permissionsRefusal) : QByteArray();
    QString message;
    if (!open && !restrict) {
        message = QStringLiteral("Choose an open password, permissions, or both.");
    } else if (open && openText.isEmpty()) {
        message = QStringLiteral("Type the document open password.");
    } else if (open && openText != m_openConfirm->text()) {
        message = QStringLiteral("The open passwords don't match.");
    } else if (restrict && permissionsText.isEmpty()) {
        message = QStringLiteral("Type the permissions password.");
    } else if (restrict && permissionsText != m_permissionsConfirm->text()) {
        message = QStringLiteral("The permissions passwords don't match.");
    } else if (!openRefusal.isEmpty() || !permissionsRefusal.isEmpty()) {
        message = openRefusal.isEmpty() ? permissionsRefusal : openRefusal;
    } else if (open && restrict && openKept == permissionsKept) {
        // Passwords that differ only past what PDF keeps are the same password.
        message = QStringLiteral("The open password and the permissions password must be different.");
    } else if (open) {
        // Reached when every check has passed, and it rates the text as typed, not the kept bytes.
        // With just the permissions group on, no branch applies and the message stays empty, which
        // also enables OK.
        message = QStringLiteral("%1: %2").arg(passwordStrengthPrefix, passwordStrength(openText));
    }
    // Text of an unchecked group is passed as empty, so its length isn't reported.
    m_kept->setText(passwordKeptNote(open ? openText : QString(), restrict ? permissionsText : QString()));
    m_kept->setVisible(!m_kept->text().isEmpty());

    const bool rating = message.startsWith(passwordStrengthPrefix);
    m_message->setText(message);
    // An empty style sheet drops the red set for errors and returns the label to its normal
    // colour.
    m_message->setStyleSheet(rating ? QString() : QStringLiteral("color: #C0392B;"));
    m_ok->setEnabled(message.isEmpty() || rating);
}
