// The list of the user's digital IDs.
#include "DigitalIdsDialog.h"

#include "CreateIdDialog.h"
#include "DigitalIdRef.h"
#include "IdListing.h"
#include "WinCrypto.h"
#include "program/App.h"
#include "save/SafeWrite.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Both roles are stored on column 0 of a row, so readers must ask for that column whichever one
// was clicked.
constexpr int idsRefRole = Qt::UserRole;
constexpr int idsCertificateRole = Qt::UserRole + 1;
const QLatin1String idsFilePrefix("file:");

} // namespace

// Builds the window and ends by starting the first listing. That reload has to stay last: it uses
// the list, the note, both buttons and the listing object, and its result relies on the
// connections made before it.
DigitalIdsDialog::DigitalIdsDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Digital IDs"));
    resize(760, 380);
    m_list = new QTreeWidget;
    m_list->setObjectName(QStringLiteral("DigitalIds"));
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Issued by"), QStringLiteral("Kept in"),
                             QStringLiteral("Expires")});
    m_list->setRootIsDecorated(false);
    // Without this the last column would take up spare width too; now only the name column
    // stretches, and fitColumns sets the other three.
    m_list->header()->setStretchLastSection(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The viewport is watched rather than the list because the column limit is worked out from the
    // viewport's width.
    m_list->viewport()->installEventFilter(this);

    auto* create = new QPushButton(QStringLiteral("Create\u2026"));
    auto* import = new QPushButton(QStringLiteral("Import\u2026"));
    m_remove = new QPushButton(QStringLiteral("Remove"));
    m_details = new QPushButton(QStringLiteral("Certificate details"));
    auto* column = new QVBoxLayout;
    for (QPushButton* button : {create, import, m_remove, m_details}) {
        column->addWidget(button);
    }
    column->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(m_list, 1);
    top->addLayout(column);

    auto* note =
        new QLabel(QStringLiteral("IDs you create or import are kept in %1, password-protected. IDs in the "
                                  "certificate database or on a token are managed with the system's certificate "
                                  "tools.")
                       .arg(QDir::toNativeSeparators(WinCrypto::digitalIdsFolder())));
    note->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // While the IDs are listed, and what kept some from the list.
    m_storesNote = new QLabel;
    m_storesNote->setObjectName(QStringLiteral("DigitalIdsStoresNote"));
    m_storesNote->setWordWrap(true);
    // The listing is a child of the dialog, so the callback's captured pointer doesn't outlive the
    // window.
    m_listing = new IdListing(IdListing::Kind::digitalIds, [this] { showIds(); }, this);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(note);
    layout->addWidget(m_storesNote);
    layout->addWidget(buttons);

    connect(m_list, &QTreeWidget::currentItemChanged, this, &DigitalIdsDialog::updateButtons);
    connect(create, &QPushButton::clicked, this, &DigitalIdsDialog::createNew);
    connect(import, &QPushButton::clicked, this, &DigitalIdsDialog::importFile);
    connect(m_remove, &QPushButton::clicked, this, &DigitalIdsDialog::removeSelected);
    connect(m_details, &QPushButton::clicked, this, &DigitalIdsDialog::showDetails);
    reload(QString());
}

// Empties the list at once and fills it later: showIds runs when the listing ends, and the wanted
// reference waits in m_selectRef until then. Clearing first leaves no current row, so
// updateButtons turns off Remove and Certificate details while the listing runs.
void DigitalIdsDialog::reload(const QString& selectRef)
{
    m_selectRef = selectRef;
    m_list->clear();
    m_storesNote->setText(QStringLiteral("Looking for your digital IDs\u2026"));
    m_storesNote->setVisible(true);
    updateButtons();
    m_listing->start();
    // Test runs read the list at once.
    if (App::testMode()) {
        // Returns after showIds has run, unless the wait timed out, so a test can read the rows
        // straight after reload.
        m_listing->waitUntilListed();
    }
}

bool DigitalIdsDialog::isListing() const
{
    return m_listing->isListing();
}

// Called by the listing when it ends. Rebuilds all rows from its IDs, puts the notes of stores
// that didn't answer below them, and picks the current row.
void DigitalIdsDialog::showIds()
{
    const QString selectRef = m_selectRef;
    m_list->clear();
    m_storesNote->setText(m_listing->notes().join(QLatin1Char(' ')));
    m_storesNote->setVisible(!m_listing->notes().isEmpty());
    for (const WinCrypto::CertInfo& id : m_listing->ids()) {
        auto* item = new QTreeWidgetItem(m_list);
        // Both texts go into one arg call, which replaces the markers in a single pass, so a name
        // that itself contains "%2" isn't filled with the e-mail address.
        item->setText(0, id.email.isEmpty() ? id.name : QStringLiteral("%1 <%2>").arg(id.name, id.email));
        item->setText(1, id.selfSigned ? QStringLiteral("(self-signed)") : id.issuer);
        item->setText(2, id.keptIn);
        item->setText(3, QLocale().toString(id.validTo.date(), QLocale::ShortFormat));
        // A text cut short to fit its column shows whole here.
        for (int column = 0; column < 4; ++column) {
            item->setToolTip(column, item->text(column));
        }
        item->setData(0, idsRefRole, id.ref);
        // The bytes that came with the listing are preferred; otherwise they are fetched by the
        // reference. If both are empty, the row stays but its details button is off. Both roles
        // must be set before the row can become current, since that signal makes updateButtons
        // read them.
        item->setData(0, idsCertificateRole, id.der.isEmpty() ? WinCrypto::certificateBytes(id.ref) : id.der);
        if (DigitalIdRef::isSame(id.ref, selectRef)) {
            m_list->setCurrentItem(item);
        }
    }
    fitColumns();
    // Covers an empty selectRef as well as one that no listed ID matches, such as after a removal.
    // An empty list is left without a current row.
    if (!m_list->currentItem() && m_list->topLevelItemCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
    }
    // Needed for the empty list, where no row becomes current to trigger the update.
    updateButtons();
}

void DigitalIdsDialog::fitColumns()
{
    // With a viewport 700 pixels wide, each of the three columns gets at most 140, which leaves
    // the name at least 280. In a very narrow window the header's minimum section size takes over
    // as the limit.
    const int most = std::max(m_list->viewport()->width() / 5, m_list->header()->minimumSectionSize());
    for (int column = 1; column <= 3; ++column) {
        m_list->resizeColumnToContents(column);
        if (m_list->columnWidth(column) > most) {
            m_list->setColumnWidth(column, most);
        }
    }
}

bool DigitalIdsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::Resize) {
        fitColumns();
    }
    // The resize is only observed; passing it on lets the list handle it as usual.
    return QDialog::eventFilter(watched, event);
}

// Sets both buttons from the current row; with no row, both are off. Remove needs a "file:"
// reference, as IDs in the certificate database or on a token aren't managed here.
void DigitalIdsDialog::updateButtons()
{
    const QTreeWidgetItem* item = m_list->currentItem();
    m_remove->setEnabled(item && item->data(0, idsRefRole).toString().startsWith(idsFilePrefix));
    m_details->setEnabled(item && !item->data(0, idsCertificateRole).toByteArray().isEmpty());
}

void DigitalIdsDialog::createNew()
{
    CreateIdDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        // Passing the new reference makes the created ID the current row once the listing ends. A
        // cancelled dialog changes nothing, so no reload is needed.
        reload(dialog.createdRef);
    }
}

void DigitalIdsDialog::importFile()
{
    const QString title = QStringLiteral("Import a digital ID");
    const QString path = QFileDialog::getOpenFileName(this, title, QString(),
                                                      QStringLiteral("Digital ID files (*.pfx *.p12)"));
    if (path.isEmpty()) {
        return;
    }
    bool ok = false;
    const QString password =
        QInputDialog::getText(this, title, QStringLiteral("Password for %1:").arg(SafeWrite::shownName(path)),
                              QLineEdit::Password, QString(), &ok);
    // ok tells a cancelled prompt from an empty password that was confirmed; the latter goes on to
    // the import.
    if (!ok) {
        return;
    }
    QString reference;
    QString error;
    if (!WinCrypto::importDigitalId(path, password, &reference, &error)) {
        QMessageBox box(QMessageBox::Warning, title, error, QMessageBox::Ok, this);
        // Plain text keeps anything in the message that looks like markup from being rendered; the
        // other message boxes here do the same.
        box.setTextFormat(Qt::PlainText);
        box.exec();
        return;
    }
    reload(reference);
}

void DigitalIdsDialog::removeSelected()
{
    const QTreeWidgetItem* item = m_list->currentItem();
    // The slot is public and can be called without the button, so a missing row has to be handled
    // here too.
    if (!item) {
        return;
    }
    const QString title = QStringLiteral("Remove digital ID");
    QMessageBox question(
        QMessageBox::Question, title,
        QStringLiteral("Remove the digital ID \"%1\" from Quorvale?\n\nIts file is deleted; "
                       "documents you signed with it stay signed. You can't sign with it again "
                       "unless you have a copy.")
            .arg(item->text(0)),
        QMessageBox::Yes | QMessageBox::No, this);
    question.setTextFormat(Qt::PlainText);
    // Closing the box or pressing Escape counts as No.
    if (question.exec() != QMessageBox::Yes) {
        return;
    }
    QString error;
    if (!WinCrypto::removeDigitalId(item->data(0, idsRefRole).toString(), &error)) {
        QMessageBox box(QMessageBox::Information, title, error, QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    // Reached after a failure too, so the rows again match what is actually there. With no
    // reference to select, the first row becomes current.
    reload(QString());
}

void DigitalIdsDialog::showDetails()
{
    if (const QTreeWidgetItem* item = m_list->currentItem()) {
        WinCrypto::showCertificate(item->data(0, idsCertificateRole).toByteArray(), this);
    }
}
