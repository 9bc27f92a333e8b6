/*
 * Builds the whole window in its constructor: an icon beside a rich-text label, a button row
 * below, and finally a size worked out from the text. The widgets are made without a parent and
 * come to belong to the dialog through its layout. Close ends the dialog, while the two added
 * buttons open a LegalDialog over it and leave it open.
 */
#include "AboutDialog.h"

#include "LegalDialog.h"
#include "Theme.h"
#include "program/AppVersion.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

namespace {

// %1 the program's version, %2 the version of the Qt libraries in use.
const char aboutTemplate[] =
    "<p style='font-size:18pt; font-weight:600'>Quorvale</p>"
    "<p>Version %1</p>"
    "<p>Made by Tollervane: a free PDF program for reading, commenting, filling in and editing PDF files.</p>"
    "<p>No account, no ads, no tracking.</p>"
    "<p>Quorvale is built on the work of others, with thanks:</p>"
    "<ul>"
    "<li>PDFium (BSD-3-Clause / Apache-2.0)</li>"
    "<li>Qt %2 (GNU LGPL v3)</li>"
    "<li>qpdf (Apache-2.0)</li>"
    "<li>zlib (zlib license)</li>"
    "<li>libjpeg-turbo (BSD / IJG)</li>"
    "<li>ZXing-C++ (Apache-2.0), for barcodes</li>"
    "<li>HarfBuzz (Old MIT), for font subsets</li>"
    "<li>minizip (zlib license), for Word, Excel and PowerPoint files</li>"
    "</ul>"
    "<p>This software is based in part on the work of the Independent JPEG Group.</p>"
    "<p>The licence texts are in the folder \"licenses\" next to the program.</p>"
    "<p>Support: support@tollervane.org</p>";

} // namespace

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Quorvale"));

    auto* icon = new QLabel;
    icon->setPixmap(Theme::appIcon().pixmap(96, 96));
    icon->setAlignment(Qt::AlignTop);
    // The two-argument arg() fills %1 and %2 in one pass, so a percent sign in the version text
    // can't be taken for the second marker. qVersion() names the Qt loaded at run time, not the
    // one compiled against.
    auto* text = new QLabel(
        QString::fromUtf8(aboutTemplate).arg(AppVersion::appVersionText(), QString::fromLatin1(qVersion())));
    text->setObjectName(QStringLiteral("aboutText"));
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* row = new QHBoxLayout;
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addWidget(text, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // A button with ActionRole makes the box emit neither accepted nor rejected, so clicking it
    // doesn't end this dialog.
    QPushButton* terms = buttons->addButton(QStringLiteral("Terms of Use"), QDialogButtonBox::ActionRole);
    terms->setObjectName(QStringLiteral("terms"));
    QPushButton* privacy = buttons->addButton(QStringLiteral("Privacy Policy"), QDialogButtonBox::ActionRole);
    privacy->setObjectName(QStringLiteral("privacy"));
    connect(terms, &QPushButton::clicked, this, [this] { LegalDialog(false, 0, this).exec(); });
    connect(privacy, &QPushButton::clicked, this, [this] { LegalDialog(false, 1, this).exec(); });
    // Close carries the reject role, so its click arrives here as rejected.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);
    // Tall enough for the whole wrapped text at that width.
    const int width = 560;
    // The height can be asked only once the row and the buttons are in the layout, as it is their
    // wrapped height that is measured.
    resize(width, layout->totalHeightForWidth(width));
}
