/*
 * Shows a document's facts, permissions and fonts in three tabs. The constructor fetches the facts
 * from the engine into m_facts and builds the tabs from them, while the font list starts empty and
 * is filled by onFonts once the engine answers the request made last. The dialog's own address is
 * the owner token that ties that answer to this dialog, and the destructor cancels with the same
 * token. The engine therefore has to outlive the dialog.
 */
#include "DocPropertiesDialog.h"

#include "DialogTexts.h"
#include "PdfEngine.h"
#include "program/Counted.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// A value of the Description tab: wrapped, selectable, never read as markup
// (titles and names come from the document).
QLabel* propertiesValue(const QString& text, bool selectable)
{
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    // The Security tab passes false, as its values are short fixed texts.
    if (selectable) {
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    return label;
}

// The rows of the Security tab below the method: label and permission bit.
struct PropertiesPermission
{
    const char* label;
    int bit;
};
// Each number is a mask and not a bit position (4 is 1 << 2, 2048 is 1 << 11), so buildSecurity
// can test it with a plain &. The rows appear in this order.
constexpr PropertiesPermission propertiesPermissions[] = {
    {"Printing:", 4},           {"Changing the document:", 8},    {"Copying content:", 16},
    {"Commenting:", 32},        {"Filling in form fields:", 256}, {"Content for accessibility:", 512},
    {"Page extraction:", 1024}, {"High-quality printing:", 2048},
};

// "1.50 MiB (1,572,864 bytes)".
QString propertiesFileSize(qint64 bytes)
{
    const QLocale locale;
    return QStringLiteral("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(bytes, 2, QLocale::DataSizeIecFormat), locale.toString(bytes));
}

} // namespace

DocPropertiesDialog::DocPropertiesDialog(PdfEngine* engine, const DocInfo& info, int page, QWidget* parent)
    : QDialog(parent), m_engine(engine), m_docId(info.docId), m_pageCount(int(info.pageSizes.size()))
{
    setWindowTitle(QStringLiteral("Document Properties"));
    resize(620, 560);
    // Has to come before the tabs are built: buildDescription and buildSecurity read m_facts.
    m_facts = m_engine->properties(m_docId);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("propertyTabs"));
    m_tabs->addTab(buildDescription(info, page), QStringLiteral("Description"));
    m_tabs->addTab(buildSecurity(), QStringLiteral("Security"));
    m_tabs->addTab(buildFonts(), QStringLiteral("Fonts"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    // The Close button has the reject role, so the box emits rejected for it and never accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The tab widget and the button box are made without a parent; adding them to this layout
    // makes them children of the dialog, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(buttons);

    // Connected before the request is made, so that no answer can be missed, and after buildFonts,
    // since onFonts writes to the widgets made there.
    connect(m_engine, &PdfEngine::fontsReady, this, &DocPropertiesDialog::onFonts);
    m_engine->requestFonts(m_docId, fontPages, quintptr(this));
}

DocPropertiesDialog::~DocPropertiesDialog()
{
    // A later dialog can be given the same address, and an answer still on its way to this one
    // would then pass its check in onFonts if it shows the same document.
    m_engine->cancelRequests(quintptr(this), std::numeric_limits<quint64>::max());
}

bool DocPropertiesDialog::showTab(int index)
{
    // Indexes follow the order of the addTab calls: 0 is Description, 1 Security, 2 Fonts. Any
    // other leaves the current tab as it is and returns false.
    if (index < 0 || index >= m_tabs->count()) {
        return false;
    }
    m_tabs->setCurrentIndex(index);
    return true;
}

QWidget* DocPropertiesDialog::buildDescription(const DocInfo& info, int page)
{
    // The name and folder come from the path, but the size is read from disk here, so it is 0 when
    // the file is no longer there.
    const QFileInfo file(info.path);
    const DocProperties& facts = m_facts;
    QString pageSize = QStringLiteral("\u2014");
    if (!info.pageSizes.isEmpty()) {
        // A page out of range, such as -1, gets the first page's size. first() is evaluated
        // whatever the page is, which is why an empty list has to be ruled out before.
        pageSize = DialogTexts::pageSizeText(info.pageSizes.value(page, info.pageSizes.first()));
    }
    // The version is held as ten times its value: 17 gives "1.7" and 20 gives "2.0". Anything
    // below 1 counts as unknown and shows a dash.
    const QString version =
        facts.fileVersion < 1
            ? QStringLiteral("\u2014")
            : QStringLiteral("%1.%2").arg(facts.fileVersion / 10).arg(facts.fileVersion % 10);
    const std::pair<const char*, QString> rows[] = {
        {"File:", file.fileName()},
        {"Title:", DialogTexts::textOrDash(facts.title)},
        {"Author:", DialogTexts::textOrDash(facts.author)},
        {"Subject:", DialogTexts::textOrDash(facts.subject)},
        {"Keywords:", DialogTexts::textOrDash(facts.keywords)},
        {"Created:", DialogTexts::textOrDash(DialogTexts::pdfDateText(facts.creationDate))},
        {"Modified:", DialogTexts::textOrDash(DialogTexts::pdfDateText(facts.modDate))},
        {"Application:", DialogTexts::textOrDash(facts.creator)},
        {"PDF producer:", DialogTexts::textOrDash(facts.producer)},
        {"PDF version:", version},
        {"Location:", QDir::toNativeSeparators(file.absolutePath())},
        {"File size:", propertiesFileSize(file.size())},
        {"Page size:", pageSize},
        {"Number of pages:", QString::number(info.pageSizes.size())},
        {"Tagged PDF:", facts.tagged ? QStringLiteral("Yes") : QStringLiteral("No")},
    };
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("description"));
    auto* form = new QFormLayout(tab);
    for (const auto& [label, value] : rows) {
        form->addRow(QString::fromLatin1(label), propertiesValue(value, true));
    }
    return tab;
}

QWidget* DocPropertiesDialog::buildSecurity()
{
    // A negative revision means the document has no security; the permission bits are then ignored
    // and every row reads "Allowed".
    const bool secured = m_facts.securityRevision >= 0;
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("security"));
    auto* form = new QFormLayout(tab);
    form->addRow(QStringLiteral("Security method:"),
                 propertiesValue(secured ? QStringLiteral("Password security (standard handler, revision %1)")
                                               .arg(m_facts.securityRevision)
                                         : QStringLiteral("No security"),
                                 false));
    // Unknown permission bits (-1) have every bit set: everything is allowed.
    for (const PropertiesPermission& permission : propertiesPermissions) {
        // With permissions of 20 (4 + 16), printing and copying are allowed, while changing the
        // document (8) is not.
        const bool allowed = !secured || (m_facts.permissions & permission.bit) != 0;
        form->addRow(
            QString::fromLatin1(permission.label),
            propertiesValue(allowed ? QStringLiteral("Allowed") : QStringLiteral("Not allowed"), false));
    }
    return tab;
}

QWidget* DocPropertiesDialog::buildFonts()
{
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("fonts"));
    // This text stays until onFonts replaces it with the count.
    m_fontsStatus = new QLabel(QStringLiteral("Looking for fonts\u2026"));
    m_fontsStatus->setObjectName(QStringLiteral("fontsStatus"));
    m_fonts = new QTreeWidget;
    m_fonts->setObjectName(QStringLiteral("fontList"));
    m_fonts->setColumnCount(2);
    m_fonts->setHeaderLabels({QStringLiteral("Font"), QStringLiteral("Embedded")});
    m_fonts->setRootIsDecorated(false);
    // The last column would otherwise take the spare width; with this off, the font name column
    // gets it.
    m_fonts->header()->setStretchLastSection(false);
    m_fonts->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(m_fontsStatus);
    layout->addWidget(m_fonts, 1);
    return tab;
}

void DocPropertiesDialog::onFonts(int docId, quintptr owner, QList<FontInfo> fonts, int pagesScanned)
{
    // The signal reaches every open dialog connected to this engine, so both the document and the
    // owner must match: two dialogs on one document differ only in the owner.
    if (docId != m_docId || owner != quintptr(this)) {
        return;
    }
    m_fonts->clear();
    for (const FontInfo& font : std::as_const(fonts)) {
        // A subset's name starts with a six-letter tag and "+".
        const bool subset = font.baseFont.size() > 7 && font.baseFont.at(6) == QLatin1Char('+');
        // In "ABCDEF+Times" the "+" is at index 6 and the name starts at 7. A bare "ABCDEF+" is
        // only 7 long, so it is kept whole and never shown as an empty name.
        const QString name = subset ? font.baseFont.mid(7) : font.baseFont;
        const QString embedded = !font.embedded ? QStringLiteral("Not embedded")
                                 : subset       ? QStringLiteral("Embedded subset")
                                                : QStringLiteral("Embedded");
        // The item adds itself to the tree given as its parent, which owns it from then on.
        new QTreeWidgetItem(m_fonts, {name, embedded});
    }
    // Sorted by the name as shown, with the subset tag already cut off, so subsets of one font
    // stand together.
    m_fonts->sortItems(0, Qt::AscendingOrder);
    // When the scan stopped early, the text says how far the count reaches, such as "on the first
    // 100 of 300 pages", as later pages may use further fonts.
    m_fontsStatus->setText(pagesScanned < m_pageCount
                               ? QStringLiteral("%1 on the first %2 of %3 pages")
                                     .arg(Counted::text(fonts.size(), "font", "fonts"))
                                     .arg(pagesScanned)
                                     .arg(m_pageCount)
                               : QStringLiteral("%1 used in this document")
                                     .arg(Counted::text(fonts.size(), "font", "fonts")));
}
