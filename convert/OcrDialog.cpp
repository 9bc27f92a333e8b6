/*
 * Collects the settings for a text recognition run. Small helpers build the labelled rows and
 * named combo boxes, and the constructor fills them from the initial options and the list of
 * languages. Language and resolution travel as item data, the other two boxes as plain indexes,
 * and options() reads them back in the same way. Without a language the dialog still opens, but
 * its Recognize button stays greyed.
 */
#include "OcrDialog.h"
#include "DialogTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A labelled row of the dialog; the widgets side by side after the label.
QHBoxLayout* ocrDialogRow(QVBoxLayout* layout, const QString& label)
{
    // The row comes back with just its label, and the caller adds the field, with a stretch where
    // it should take the remaining width. Adding the row to the dialog's layout hands over
    // ownership of it and its widgets.
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(label));
    layout->addLayout(row);
    return row;
}

// An empty item list is fine: the language and resolution boxes start that way, because their
// items need data that addItems cannot give.
QComboBox* ocrDialogCombo(const char* objectName, const QStringList& items)
{
    auto* box = new QComboBox;
    box->setObjectName(QLatin1String(objectName));
    box->addItems(items);
    return box;
}

// Selects the item whose data is value, else the first.
void ocrDialogSelect(QComboBox* box, const QVariant& value)
{
    box->setCurrentIndex(qMax(0, box->findData(value)));
}

} // namespace

OcrDialog::OcrDialog(const Options& initial, int pageCount, const QStringList& languages, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Recognize Text"));
    auto* layout = new QVBoxLayout(this);

    auto* intro = new QLabel(QStringLiteral("Makes scanned pages searchable and copyable: %1 reads them, and the "
                                            "words are laid invisibly over the picture. Nothing is sent anywhere.")
                                 .arg(QStringLiteral("Tesseract")));
    intro->setWordWrap(true);
    layout->addWidget(intro);

    QHBoxLayout* pagesRow = ocrDialogRow(layout, QStringLiteral("Pages:"));
    m_pages = new QLineEdit(initial.pages);
    m_pages->setObjectName(QStringLiteral("OcrPages"));
    m_pages->setPlaceholderText(DialogTexts::pageRangeHint(pageCount));
    pagesRow->addWidget(m_pages, 1);
    m_subset = ocrDialogCombo("OcrSubset", {QStringLiteral("All pages in range"), QStringLiteral("Odd pages only"),
                                            QStringLiteral("Even pages only")});
    // The index is the subset number itself, so the order of the items matters; values outside 0
    // to 2 move to the nearest end.
    m_subset->setCurrentIndex(qBound(0, initial.subset, 2));
    pagesRow->addWidget(m_subset);

    m_language = ocrDialogCombo("OcrLanguage", {});
    for (const QString& tag : languages) {
        // The label shows the language's name with its tag, so "de" reads "German (de)". The bare
        // tag is the data, which is what the search below and options() use.
        m_language->addItem(
            QStringLiteral("%1 (%2)").arg(QLocale::languageToString(QLocale(tag).language()), tag), tag);
    }
    if (languages.isEmpty()) {
        m_language->addItem(QStringLiteral("No OCR language available"), QString());
    }
    // Must follow the filling of the box. A language that is no longer in the list falls back to
    // the first entry.
    ocrDialogSelect(m_language, initial.language);
    ocrDialogRow(layout, QStringLiteral("Language:"))->addWidget(m_language, 1);

    m_deskew = new QCheckBox(QStringLiteral("Straighten tilted pages first"));
    m_deskew->setObjectName(QStringLiteral("OcrDeskew"));
    m_deskew->setChecked(initial.deskew);
    layout->addWidget(m_deskew);

    m_hasText = ocrDialogCombo("OcrHasText", {QStringLiteral("Skip them"),
                                              QStringLiteral("Recognize again (replaces earlier OCR text)")});
    // The second entry stands for redo, and options() tests for the same index 1.
    m_hasText->setCurrentIndex(initial.redo ? 1 : 0);
    ocrDialogRow(layout, QStringLiteral("Pages that already have text:"))->addWidget(m_hasText, 1);

    m_dpi = ocrDialogCombo("OcrDpi", {});
    for (const int dpi : {200, 300, 400}) {
        // The hint is added to the label of 300 alone. Its data stays the plain number, so the
        // lookup is not affected by the wording.
        m_dpi->addItem(QStringLiteral("%1 dpi%2").arg(dpi).arg(dpi == 300 ? QStringLiteral(" (recommended)")
                                                                          : QString()),
                       dpi);
    }
    // The value is cut to an int to match the items' data; 250 is not among them and would start
    // as 200 dpi.
    ocrDialogSelect(m_dpi, int(initial.dpi));
    ocrDialogRow(layout, QStringLiteral("Read at:"))->addWidget(m_dpi, 1);

    auto* note = new QLabel(QStringLiteral("More OCR languages can be added by installing Tesseract language "
                                           "packages (for example tesseract-ocr-deu)."));
    note->setWordWrap(true);
    // Disabling a label has no effect but to draw it greyed, which sets the note apart from the
    // settings.
    note->setEnabled(false);
    layout->addWidget(note);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("Recognize"));
    // With no language to read with, the dialog can't be confirmed by its button, and Cancel
    // remains the way out.
    ok->setEnabled(!languages.isEmpty());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Nothing to free by hand: the widgets are children of the dialog, and Qt deletes them with it.
OcrDialog::~OcrDialog() = default;

OcrDialog::Options OcrDialog::options() const
{
    // The page text is trimmed but not checked against the page count here, so reading the range
    // is left to the caller.
    Options o;
    o.pages = m_pages->text().trimmed();
    o.subset = m_subset->currentIndex();
    o.language = m_language->currentData().toString();
    o.deskew = m_deskew->isChecked();
    o.redo = m_hasText->currentIndex() == 1;
    o.dpi = m_dpi->currentData().toDouble();
    return o;
}
