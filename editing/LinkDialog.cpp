/*
 * Builds the form for a link's action and appearance, fills it from a LinkInfo and reads the
 * widgets back into one on request. The constructor creates the widgets, sets the starting values
 * and only then connects the signals, so whatever a signal would update is first set by hand. OK
 * leads to validateAndAccept, which closes the dialog only when refusal finds nothing to object
 * to. Afterwards link composes the answer from the widgets plus m_color and m_top, which hold what
 * no widget stores.
 */
#include "LinkDialog.h"

#include "links/LinkAddress.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString linkRefusedStyle = QStringLiteral("border: 1px solid #D93025;");

} // namespace

// m_link keeps a copy of the link as opened; link() later writes the form's answers over that
// copy.
LinkDialog::LinkDialog(const LinkInfo& link, int pageCount, int currentPage, double viewTop, bool creating,
                       QWidget* parent)
    : QDialog(parent), m_link(link), m_currentPage(currentPage), m_viewTop(viewTop)
{
    setWindowTitle(creating ? QStringLiteral("Create link") : QStringLiteral("Link properties"));
    auto* column = new QVBoxLayout(this);

    auto* actionBox = new QGroupBox(QStringLiteral("Link action"));
    auto* actionForm = new QFormLayout(actionBox);
    m_kind = new QComboBox;
    m_kind->setObjectName(QStringLiteral("LinkKind"));
    // The item data is the action number that kind() hands out and link() stores. The row order is
    // a second rule: row 0, 1 and 2 select the page with the same index in m_pages, so both lists
    // must change together.
    m_kind->addItem(QStringLiteral("Go to a page in this document"), 1);
    m_kind->addItem(QStringLiteral("Open a web page"), 2);
    m_kind->addItem(QStringLiteral("Open another PDF file"), 3);
    actionForm->addRow(QStringLiteral("When clicked:"), m_kind);

    m_pages = new QStackedWidget;
    auto* pagePage = new QWidget;
    auto* pageRow = new QHBoxLayout(pagePage);
    pageRow->setContentsMargins(0, 0, 0, 0);
    pageRow->addWidget(new QLabel(QStringLiteral("Page")));
    m_page = new QSpinBox;
    m_page->setObjectName(QStringLiteral("LinkPage"));
    // With a page count of 0 the range is still 1 to 1, never an upside-down one.
    m_page->setRange(1, std::max(1, pageCount));
    m_page->setSuffix(QStringLiteral(" of %1").arg(pageCount));
    pageRow->addWidget(m_page);
    m_atHeight = new QCheckBox(QStringLiteral("At the height I'm looking at"));
    m_atHeight->setObjectName(QStringLiteral("LinkAtHeight"));
    m_atHeight->setToolTip(QStringLiteral("Off: the whole page is shown"));
    pageRow->addWidget(m_atHeight);
    auto* useView = new QPushButton(QStringLiteral("Use the current view"));
    useView->setObjectName(QStringLiteral("LinkUseView"));
    pageRow->addWidget(useView);
    pageRow->addStretch();
    m_pages->addWidget(pagePage);

    m_url = new QLineEdit;
    m_url->setObjectName(QStringLiteral("LinkUrl"));
    m_url->setPlaceholderText(QStringLiteral("https://www.example.com/page"));
    m_pages->addWidget(m_url);

    auto* filePage = new QWidget;
    auto* fileRow = new QHBoxLayout(filePage);
    fileRow->setContentsMargins(0, 0, 0, 0);
    m_file = new QLineEdit;
    m_file->setObjectName(QStringLiteral("LinkFile"));
    m_file->setPlaceholderText(QStringLiteral("Another PDF, next to this one or with its full path"));
    fileRow->addWidget(m_file, 1);
    auto* browseButton = new QPushButton(QStringLiteral("Browse…"));
    fileRow->addWidget(browseButton);
    m_pages->addWidget(filePage);
    actionForm->addRow(m_pages);

    auto* notice = new QLabel(
        QStringLiteral("Quorvale asks before it opens a web page from a link, and only opens other PDF files."));
    notice->setWordWrap(true);
    notice->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    actionForm->addRow(notice);
    column->addWidget(actionBox);

    auto* lookBox = new QGroupBox(QStringLiteral("Appearance"));
    auto* lookForm = new QFormLayout(lookBox);
    m_visible = new QCheckBox(QStringLiteral("Visible rectangle"));
    m_visible->setObjectName(QStringLiteral("LinkVisible"));
    lookForm->addRow(m_visible);
    m_colorButton = new QPushButton;
    m_colorButton->setObjectName(QStringLiteral("LinkColor"));
    lookForm->addRow(QStringLiteral("Color:"), m_colorButton);
    m_thickness = new QComboBox;
    m_thickness->setObjectName(QStringLiteral("LinkThickness"));
    // The data is the width link() returns; the starting row is picked by the thresholds further
    // down, which lie halfway between these values.
    m_thickness->addItem(QStringLiteral("Thin"), 1.0);
    m_thickness->addItem(QStringLiteral("Medium"), 2.0);
    m_thickness->addItem(QStringLiteral("Thick"), 3.0);
    lookForm->addRow(QStringLiteral("Line thickness:"), m_thickness);
    m_style = new QComboBox;
    m_style->setObjectName(QStringLiteral("LinkStyle"));
    m_style->addItems({QStringLiteral("Solid"), QStringLiteral("Dashed")});
    lookForm->addRow(QStringLiteral("Line style:"), m_style);
    m_highlight = new QComboBox;
    m_highlight->setObjectName(QStringLiteral("LinkHighlight"));
    // The data is the letter PDF uses for the highlight mode. link() takes its first character, so
    // no entry may have empty data.
    m_highlight->addItem(QStringLiteral("None"), QStringLiteral("N"));
    m_highlight->addItem(QStringLiteral("Invert"), QStringLiteral("I"));
    m_highlight->addItem(QStringLiteral("Outline"), QStringLiteral("O"));
    m_highlight->addItem(QStringLiteral("Inset"), QStringLiteral("P"));
    lookForm->addRow(QStringLiteral("Highlight when clicked:"), m_highlight);
    column->addWidget(lookBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    column->addWidget(buttons);

    // Starting values.
    const int kindIndex = m_kind->findData(link.action);
    // findData gives -1 for an action not listed here. Such a link starts as a page link, and OK
    // then returns action 1.
    m_kind->setCurrentIndex(kindIndex >= 0 ? kindIndex : 0);
    // The signal that switches pages is not connected yet, so the page matching the kind is chosen
    // here.
    m_pages->setCurrentIndex(m_kind->currentIndex());
    const bool goTo = link.action == 1;
    // Pages are 0-based in the link and 1-based in the box: target page 4 shows as 5. Other kinds
    // start at the current page, ready for a change of kind. The box clamps what lies outside its
    // range, so a current page of -1 gives 1.
    m_page->setValue(goTo && link.targetPage >= 0 ? link.targetPage + 1 : currentPage + 1);
    m_atHeight->setChecked(goTo && link.targetTop >= 0);
    // With the box unticked, m_top already holds the view's height, so that ticking it later has a
    // value to return.
    m_top = m_atHeight->isChecked() ? link.targetTop : viewTop;
    m_url->setText(link.uri);
    m_file->setText(link.file);
    m_visible->setChecked(link.border);
    // Blue stands in for a link without a valid color.
    m_color = link.color.isValid() ? link.color : QColor(0, 0, 255);
    showColor();
    // Widths snap to the nearest of the three entries: 1.4 is Thin, 1.5 Medium, 2.5 Thick. A width
    // of 1.8 therefore comes back from link() as 2.0 even if nobody touched the list.
    m_thickness->setCurrentIndex(link.borderWidth >= 2.5 ? 2 : link.borderWidth >= 1.5 ? 1 : 0);
    m_style->setCurrentIndex(link.dashed ? 1 : 0);
    const int highlightIndex = m_highlight->findData(QString(link.highlight));
    m_highlight->setCurrentIndex(highlightIndex >= 0 ? highlightIndex : 0);
    // setChecked above ran before toggled was connected, so the enabled states are set once here.
    updateAppearanceControls();

    connect(m_kind, &QComboBox::currentIndexChanged, m_pages, &QStackedWidget::setCurrentIndex);
    connect(useView, &QPushButton::clicked, this, &LinkDialog::useCurrentView);
    connect(browseButton, &QPushButton::clicked, this, &LinkDialog::browse);
    connect(m_colorButton, &QPushButton::clicked, this, &LinkDialog::chooseColor);
    connect(m_visible, &QCheckBox::toggled, this, &LinkDialog::updateAppearanceControls);
    connect(buttons, &QDialogButtonBox::accepted, this, &LinkDialog::validateAndAccept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LinkDialog::reject);

    resize(560, sizeHint().height());
}

// Reads the entry's data rather than its row, so the result is 1, 2 or 3 and not 0 to 2.
int LinkDialog::kind() const
{
    return m_kind->currentData().toInt();
}

QString LinkDialog::completedAddress(const QString& typed)
{
    QString address = typed.trimmed();
    if (!address.isEmpty() && !address.contains(QLatin1String("://")) &&
        !address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        address.prepend(QLatin1String("https://"));
    }
    return address;
}

bool LinkDialog::isAcceptableAddress(const QString& address)
{
    return LinkAddress::isOpenable(address);
}

// A page link is never refused, because the spin box keeps its number in range.
QString LinkDialog::refusal() const
{
    if (kind() == 2) {
        const QString typed = m_url->text().trimmed();
        if (typed.isEmpty()) {
            return QStringLiteral("Type the web address the link opens.");
        }
        if (!isAcceptableAddress(completedAddress(typed))) {
            // The check runs on the completed address, but the message is built from the text as
            // typed.
            return LinkAddress::refusal(typed);
        }
    } else if (kind() == 3 && m_file->text().trimmed().isEmpty()) {
        // Only an empty name is refused here; the .pdf ending is judged when the link is followed,
        // in LinkFollow.
        return QStringLiteral("Choose the PDF file the link opens.");
    }
    return {};
}

// OK is connected here instead of to accept(), so a refused answer leaves the dialog open with the
// focus in the field concerned.
void LinkDialog::validateAndAccept()
{
    if (!refusal().isEmpty()) {
        if (kind() == 2) {
            m_url->setFocus();
            m_url->setStyleSheet(linkRefusedStyle);
        } else {
            // Only the file kind gets here, since a page link has no refusal.
            m_file->setFocus();
        }
        return;
    }
    if (kind() == 2) {
        m_url->setText(completedAddress(m_url->text()));
    }
    accept();
}

// Fields that don't belong to the chosen action are reset. A page link turned into a web link
// returns target page -1, top -1 and no file name.
LinkInfo LinkDialog::link() const
{
    LinkInfo out = m_link;
    out.action = kind();
    out.targetPage = out.action == 1 ? m_page->value() - 1 : -1;
    out.targetTop = out.action == 1 && m_atHeight->isChecked() ? m_top : -1;
    out.uri.clear();
    if (out.action == 2) {
        const QUrl url(completedAddress(m_url->text()), QUrl::TolerantMode);
        out.uri = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    }
    out.file = out.action == 3 ? m_file->text().trimmed() : QString();
    // Color, width and style are returned even when the rectangle is invisible and their controls
    // are disabled.
    out.border = m_visible->isChecked();
    out.color = m_color;
    out.borderWidth = m_thickness->currentData().toDouble();
    // Compares the label itself, so renaming the "Dashed" entry means changing this line too.
    out.dashed = m_style->currentText() == QLatin1String("Dashed");
    out.highlight = m_highlight->currentData().toString().at(0);
    return out;
}

// Sets the widgets as a user would, so the connected signals switch the page and the enabled
// states along with them.
void LinkDialog::applyTestAnswer(const QString& kind, const QString& text, bool visible)
{
    if (kind == QLatin1String("web")) {
        m_kind->setCurrentIndex(m_kind->findData(2));
        m_url->setText(text);
    } else if (kind == QLatin1String("file")) {
        m_kind->setCurrentIndex(m_kind->findData(3));
        m_file->setText(text);
    } else {
        m_kind->setCurrentIndex(m_kind->findData(1));
        if (!text.isEmpty()) {
            // Text that is no number converts to 0, which the spin box raises to 1.
            m_page->setValue(text.toInt());
        }
    }
    m_visible->setChecked(visible);
}

void LinkDialog::useCurrentView()
{
    m_page->setValue(m_currentPage + 1);
    m_top = m_viewTop;
    // Without a current page the view's top is -1; the box is then cleared and link() ignores
    // m_top.
    m_atHeight->setChecked(m_viewTop >= 0);
}

void LinkDialog::browse()
{
    const QString chosen =
        QFileDialog::getOpenFileName(this, windowTitle(), QString(), QStringLiteral("PDF files (*.pdf)"));
    // A cancelled file dialog returns an empty name, and the field keeps its text.
    if (!chosen.isEmpty()) {
        m_file->setText(QDir::toNativeSeparators(chosen));
    }
}

void LinkDialog::chooseColor()
{
    const QColor chosen = QColorDialog::getColor(m_color, this, QStringLiteral("Link color"));
    // A cancelled color dialog returns an invalid color, so m_color stays as it was.
    if (chosen.isValid()) {
        m_color = chosen;
        showColor();
    }
}

// Must run after each change of m_color, as the button is the only place that shows it. Blue reads
// "#0000ff".
void LinkDialog::showColor()
{
    QPixmap swatch(16, 16);
    swatch.fill(m_color);
    m_colorButton->setIcon(QIcon(swatch));
    m_colorButton->setText(m_color.name());
}

// The highlight list is left out on purpose of the shown rule: it stays usable whether or not the
// rectangle is visible.
void LinkDialog::updateAppearanceControls()
{
    const bool on = m_visible->isChecked();
    m_colorButton->setEnabled(on);
    m_thickness->setEnabled(on);
    m_style->setEnabled(on);
}
