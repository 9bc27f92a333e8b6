// SignaturesPanel: the side panel's tree, details and buttons.
#include "SignaturesPanel.h"

#include <QColor>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The circle is 10 wide in a 12 pixel square; the pixel left on each side gives the smoothed edge
// room.
QIcon signaturesPanelDot(const QColor& color)
{
    QPixmap picture(12, 12);
    // A new pixmap's content is undefined until it is filled.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    // Painting has to end before the pixmap is copied into the icon, as it shouldn't be shared
    // while a painter is open on it.
    painter.end();
    return QIcon(picture);
}

} // namespace

// The child widgets are made without a parent; adding them to the panel's layout gives them one,
// and with it an owner.
SignaturesPanel::SignaturesPanel(QWidget* parent)
    : QWidget(parent)
{
    // The side area decides the width; the panel never widens the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(new QLabel(QStringLiteral("<b>Signatures</b>")));

    validateButton = new QPushButton(QStringLiteral("Validate all"));
    validateButton->setObjectName(QStringLiteral("SignaturesValidate"));
    signedVersionButton = new QPushButton(QStringLiteral("View signed version"));
    signedVersionButton->setObjectName(QStringLiteral("SignaturesSignedVersion"));
    signedVersionButton->setToolTip(QStringLiteral("Open the document as it was when this signature was added"));
    certificateButton = new QPushButton(QStringLiteral("Certificate details"));
    certificateButton->setObjectName(QStringLiteral("SignaturesCertificate"));
    trustButton = new QPushButton(QStringLiteral("Trust certificate…"));
    trustButton->setObjectName(QStringLiteral("SignaturesTrust"));
    trustButton->setToolTip(QStringLiteral("Trust this signer's certificate on this computer"));
    // One button a row: the side area is narrow, and each text stays whole.
    // A side area narrower still shrinks them rather than widen the window.
    for (QPushButton* button : {validateButton, signedVersionButton, certificateButton, trustButton}) {
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        layout->addWidget(button);
    }

    tree = new QTreeWidget;
    tree->setObjectName(QStringLiteral("SignaturesTree"));
    tree->setHeaderHidden(true);
    tree->setWordWrap(true);
    tree->setIndentation(14);
    // With the details' stretch of 3, spare height is split 2 to 3: of 500 pixels about 200 go to
    // the tree. The empty label takes part only while these two are hidden.
    layout->addWidget(tree, 2);

    details = new QLabel;
    details->setObjectName(QStringLiteral("SignatureDetails"));
    // The text is always read as markup, so whatever showDetails puts in has to be escaped.
    details->setTextFormat(Qt::RichText);
    details->setWordWrap(true);
    details->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(details, 3);

    emptyLabel = new QLabel(QStringLiteral("This document has no signatures."));
    emptyLabel->setObjectName(QStringLiteral("SignaturesEmpty"));
    emptyLabel->setWordWrap(true);
    emptyLabel->setAlignment(Qt::AlignCenter);
    layout->addWidget(emptyLabel, 1);

    connect(validateButton, &QPushButton::clicked, this, &SignaturesPanel::validateRequested);
    // Makes a slot that sends the given signal with the current report's index, and sends nothing
    // when there is none. The inner lambda takes no arguments, so it fits clicked and
    // itemActivated alike, and it copies the signal pointer because it outlives this call.
    const auto forward = [this](void (SignaturesPanel::*signal)(int)) {
        return [this, signal] {
            const int index = currentIndex();
            if (index >= 0) {
                emit(this->*signal)(index);
            }
        };
    };
    connect(signedVersionButton, &QPushButton::clicked, this, forward(&SignaturesPanel::signedVersionRequested));
    connect(certificateButton, &QPushButton::clicked, this, forward(&SignaturesPanel::certificateRequested));
    connect(trustButton, &QPushButton::clicked, this, forward(&SignaturesPanel::trustRequested));
    // Activating a child row sends the index of the field above it, as currentIndex climbs to the
    // top level.
    connect(tree, &QTreeWidget::itemActivated, this, forward(&SignaturesPanel::signatureActivated));
    connect(tree, &QTreeWidget::currentItemChanged, this, &SignaturesPanel::showDetails);

    // Comes last because it touches the tree, the labels and the buttons; it puts the panel in its
    // state without a document.
    setSignatures({}, false);
}

// Uses the same numbers as signatureStatusText: a new status needs a case in both, or it shows
// grey and "Not signed".
QColor SignaturesPanel::statusColor(int status)
{
    switch (status) {
    case 0:
        return QColor(46, 158, 91);
    case 1:
        return QColor(217, 154, 30);
    case 2:
        return QColor(217, 48, 37);
    default:
        return QColor(136, 136, 136);
    }
}

// Replaces the list and rebuilds the tree from it in the same order. The tree's signals stay
// blocked until the return, so choosing the first item doesn't call showDetails by itself; the
// call at the end does.
void SignaturesPanel::setSignatures(const QList<SignatureReport>& list, bool hasDocument)
{
    reports = list;
    // Filling the tree moves its current item; the details follow at the end.
    const QSignalBlocker blocker(tree);
    tree->clear();
    for (const SignatureReport& report : std::as_const(reports)) {
        const QString text =
            report.status == 3
                ? QStringLiteral("Empty signature field: %1").arg(report.info.fieldName)
                : (report.info.docMdpP != 0 ? QStringLiteral("Certified by %1") : QStringLiteral("Signed by %1"))
                      .arg(report.displayName);
        // Appended in list order, so top-level row i is reports[i]. currentIndex depends on this;
        // sorting the tree would make the buttons act on the wrong signature.
        auto* item = new QTreeWidgetItem(tree, {text});
        item->setIcon(0, signaturesPanelDot(statusColor(report.status)));
        item->setToolTip(0, signatureStatusText(report.status));
        auto* status = new QTreeWidgetItem(item, {signatureStatusText(report.status)});
        status->setToolTip(0, report.summary);
        // Pages count from 0, so page 0 is shown as "page 1"; a negative page gets no row.
        if (report.info.page >= 0) {
            // The item belongs to its parent, so the pointer needn't be kept. Both values go in
            // with one arg call, which keeps a "%2" in a field's name from being replaced.
            new QTreeWidgetItem(
                item, {QStringLiteral("Field %1, page %2").arg(report.info.fieldName, QString::number(report.info.page + 1))});
        }
        item->setExpanded(true);
    }

    const bool any = !reports.isEmpty();
    tree->setVisible(any);
    details->setVisible(any);
    emptyLabel->setVisible(!any);
    emptyLabel->setText(hasDocument ? QStringLiteral("This document has no signatures.")
                                    : QStringLiteral("No document open."));
    validateButton->setEnabled(any);
    if (any) {
        tree->setCurrentItem(tree->topLevelItem(0));
    }
    showDetails();
}

// With the page row under the third field current, the climb ends at that field and gives 2.
int SignaturesPanel::currentIndex() const
{
    QTreeWidgetItem* item = tree->currentItem();
    while (item && item->parent()) {
        item = item->parent();
    }
    const int index = item ? tree->indexOfTopLevelItem(item) : -1;
    // Guards against a row without a report; the -1 of no item passes through unchanged.
    return index < reports.size() ? index : -1;
}

// Covers the buttons that act on one signature. "Validate all" isn't among them, as it depends on
// the whole list.
void SignaturesPanel::setSignatureButtonsEnabled(bool on)
{
    signedVersionButton->setEnabled(on);
    certificateButton->setEnabled(on);
    trustButton->setEnabled(on);
}

// Runs when the current item changes and at the end of setSignatures; it reads only the tree and
// reports, so it can be called again at any time.
void SignaturesPanel::showDetails()
{
    const int index = currentIndex();
    if (index < 0) {
        setSignatureButtonsEnabled(false);
        details->clear();
        return;
    }
    const SignatureReport& report = reports.at(index);
    // An empty field has nothing to open, show or trust, but its summary is still displayed below.
    if (report.status == 3) {
        setSignatureButtonsEnabled(false);
    } else {
        const bool hasCertificate = !report.verification.signerCertificate.isEmpty();
        // A range that belongs to another file would cut out no signed version.
        signedVersionButton->setEnabled(report.info.signedEnd > 0 && !report.info.rangeStale);
        certificateButton->setEnabled(hasCertificate);
        // Offered only where it would change something: there is a certificate, and neither its
        // chain nor the user already vouches for it.
        trustButton->setEnabled(hasCertificate && !report.verification.chainTrusted && !report.trustedByUser);
    }
    QString html = QStringLiteral("<p><b style='color:%1'>%2.</b> %3</p>")
                       .arg(statusColor(report.status).name(QColor::HexRgb),
                            signatureStatusText(report.status).toHtmlEscaped(), report.summary.toHtmlEscaped());
    // These lines carry text from the document and the certificate. Unescaped, a reason such as "a
    // <b> c" would be taken for markup and shown wrongly.
    for (const QString& line : report.details) {
        html += QStringLiteral("<p style='margin-top:4px'>%1</p>").arg(line.toHtmlEscaped());
    }
    details->setText(html);
}
