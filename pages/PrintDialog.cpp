// PrintDialog: the dialog, its preview and the print run.

#include "PrintDialog.h"

#include "Convert.h"
#include "PdfEngine.h"
#include "PrintPreview.h"
#include "PrintService.h"
#include "Theme.h"
#include "program/App.h"
#include "program/AppData.h"
#include "program/Counted.h"
#include "save/SafeWrite.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

#include <unistd.h>

namespace {

// A quarter of an inch. printableSize, drawSheet and print all take the margin from here, which
// keeps the preview and the paper alike.
constexpr double printMargin = 18;           // points, every side
constexpr double printMaxScale = 300.0 / 72; // printed pictures never exceed 300 dpi
// Preview scales are picture pixels per point: at 2.0 a US Letter page is 1224 pixels wide.
constexpr double previewMinScale = 0.2;
constexpr double previewMaxScale = 2.0;
constexpr double previewReuse = 0.7;        // a cached picture this wide of the need is kept
// 612 and 792 less 18 on both sides; it has to change along with printMargin.
constexpr QSizeF printLetterArea{576, 756}; // US Letter less the margins
const QString printHint = QStringLiteral("Type page numbers or ranges such as 1-3, 5, 8-");
// Marks the printer box's PDF file entry, whatever a queue may be named.
constexpr int printPdfFileRole = Qt::UserRole;

// Draws the part of a placed page that falls on the printable area (points),
// pictured at up to 300 dpi; f is the printer's pixels per point. A page
// reaching past the area (a poster tile) is pictured for that part alone, so
// every tile keeps the full resolution and costs only its own pixels.
void printPlacement(QPainter& painter, PdfEngine& engine, const DocInfo& document,
                    const PrintDialog::Placement& placement, QSizeF printable, double f,
                    const PrintDialog::Options& o)
{
    // placement.rect is in points from the corner of the printable area and may reach past it on
    // any side. A placement wholly outside costs no rendering.
    const QRectF shown = placement.rect.intersected(QRectF(QPointF(0, 0), printable));
    if (shown.isEmpty()) {
        return;
    }
    const double pageWidth = document.pageSizes.value(placement.page, QSizeF(612, 792)).width();
    // A 600 dpi printer has f = 8.33, which is capped here at 4.17; the picture is then stretched
    // to the printer's pixels when drawn.
    const double k = std::min(f, printMaxScale); // picture pixels per point of the sheet
    // Pixels per point of the document's own page, so the enlargement on the sheet is included. A
    // 612-point page laid 1224 points wide at k = 4.17 is rendered at 8.33, 5100 pixels for its
    // whole width, of which a tile 576 points wide takes 2400.
    const double scale = placement.rect.width() / pageWidth * k;
    // Left empty when the whole page shows; renderForPrint is then asked for the page without a
    // part.
    QRect region;
    QRectF target = placement.rect;
    if (shown != placement.rect) {
        // The shown part in pixels of the whole page at scale, in whole
        // pixels no more than the area holds; it is drawn where exactly those
        // pixels belong (at most a pixel short of the area's far edges).
        const QRectF wanted((shown.topLeft() - placement.rect.topLeft()) * k, shown.size() * k);
        // The 1e-6 absorbs rounding noise: a width of 2400.0000001 would otherwise round up to
        // 2401 and ask for a pixel more than the area holds.
        region = QRect(int(std::floor(wanted.left())), int(std::floor(wanted.top())),
                       int(std::ceil(wanted.width() - 1e-6)), int(std::ceil(wanted.height() - 1e-6)));
        // Goes back from the whole pixels to points by the same k. A left edge of 100.4 was cut to
        // 100, so the picture is placed at 100 / k and its content doesn't shift against the
        // neighbouring tile.
        target = QRectF(placement.rect.topLeft() + QPointF(region.topLeft()) / k, QSizeF(region.size()) / k);
    }
    const QImage picture = engine.renderForPrint(document.docId, placement.page, scale, o.markups, o.stampsOnly,
                                                 true, o.fieldsOnly, region);
    if (!picture.isNull()) {
        // Only here do points become printer pixels, through f; everything before is independent
        // of the printer's resolution apart from the cap.
        painter.drawImage(QRectF(target.topLeft() * f, target.size() * f), picture);
    }
}

} // namespace

// This is the entry's visible text only. printsToPdfFile recognizes the entry by its item data, so
// a printer queue of the same name isn't mistaken for it.
const QString PrintDialog::pdfFileTarget = QStringLiteral("PDF file");

// Builds the controls first, then gives the preview its drawer, and connects the signals last:
// refresh needs the controls of both columns, and filling the boxes must not call it before they
// exist. The dialog ends with 1 for printing, 0 for cancelling and 2 for a comment summary; the
// printing itself is a separate call to print. The engine is kept as a plain pointer and has to
// outlive the dialog.
PrintDialog::PrintDialog(PdfEngine* engine, const DocInfo& document, int currentPage, QWidget* parent)
    : QDialog(parent), m_engine(engine), m_document(document), m_currentPage(currentPage)
{
    setWindowTitle(QStringLiteral("Print"));
    resize(900, 620);

    auto* settings = new QWidget(this);
    buildSettings(settings);
    auto* row = new QHBoxLayout;
    row->addWidget(settings, 0);
    row->addWidget(buildPreviewColumn(), 1);

    auto* buttons = new QDialogButtonBox(this);
    // Named before the box lays it out, so that the style sheet's main
    // button look applies from the start.
    auto* printButton = new QPushButton(QStringLiteral("Print"));
    printButton->setObjectName(QStringLiteral("Primary"));
    buttons->addButton(printButton, QDialogButtonBox::AcceptRole);
    printButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { done(1); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { done(0); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // The paper's rectangle isn't needed: drawSheet works from the printable part and takes the
    // paper size from the preview itself.
    preview->drawer = [this](QPainter& painter, const QRectF&, const QRectF& printable) {
        drawSheet(painter, printable);
    };
    connectControls();
    // Fills the sheet label and the hint for the initial settings, since no signal has been raised
    // for them.
    refresh();
}

PrintDialog::~PrintDialog() = default;

// Creates the input controls of the left column. Several combo boxes are read by index in
// options() and connectControls, so the order of their entries is part of the code's logic and not
// just of the look.
void PrintDialog::buildSettings(QWidget* column)
{
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* top = new QFormLayout;
    printerBox = new QComboBox(column);
    printerBox->setObjectName(QStringLiteral("printerBox"));
    const PrintService::Printers listed = PrintService::listPrinters();
    // Kept by printer name for printableSize, so that choosing another printer doesn't ask the
    // print service again.
    m_printerPapers = listed.defaultPapers;
    printerBox->addItems(listed.names);
    // The value true lands under Qt::UserRole, the role printsToPdfFile reads. The printers added
    // before have no such data and read as false.
    printerBox->addItem(pdfFileTarget, true);
    // indexOf gives -1 when no default printer is listed. The first entry is then chosen, which is
    // the PDF file when there are no printers at all.
    const int defaultPrinter = int(listed.names.indexOf(listed.defaultName));
    printerBox->setCurrentIndex(defaultPrinter >= 0 ? defaultPrinter : 0);
    noPrinterLabel = new QLabel(listed.answered ? QStringLiteral("No printer is installed. The pages go into a PDF file.")
                                                : QStringLiteral("The printers couldn't be listed: the print service "
                                                                 "didn't answer in time. The pages go into a PDF file."),
                                column);
    noPrinterLabel->setObjectName(QStringLiteral("noPrinterNote"));
    noPrinterLabel->setWordWrap(true);
    // The note shows only with an empty list; its wording tells a computer without printers from a
    // print service that gave no answer.
    noPrinterLabel->setVisible(listed.names.isEmpty());
    copiesBox = new QSpinBox(column);
    copiesBox->setRange(1, 999);
    copiesBox->setValue(1);
    top->addRow(QStringLiteral("Printer:"), printerBox);
    top->addRow(noPrinterLabel);
    top->addRow(QStringLiteral("Copies:"), copiesBox);
    layout->addLayout(top);

    auto* pagesGroup = new QGroupBox(QStringLiteral("Pages to print"), column);
    auto* pagesLayout = new QVBoxLayout(pagesGroup);
    const QString pageCount = Counted::text(m_document.pageSizes.size(), "page", "pages");
    allButton = new QRadioButton(QStringLiteral("All (%1)").arg(pageCount), pagesGroup);
    allButton->setChecked(true);
    currentButton = new QRadioButton(QStringLiteral("Current page"), pagesGroup);
    rangeButton = new QRadioButton(QStringLiteral("Pages"), pagesGroup);
    pageEdit = new QLineEdit(pagesGroup);
    pageEdit->setPlaceholderText(QStringLiteral("e.g. 1-3, 5, 8-"));
    auto* rangeRow = new QHBoxLayout;
    rangeRow->addWidget(rangeButton);
    rangeRow->addWidget(pageEdit, 1);
    commentsBox = new QComboBox(pagesGroup);
    // The indexes 0 to 3 are translated into the three flags by options(), back by setOptions, and
    // once more by previewImage. A new or moved entry has to be changed in all three.
    commentsBox->addItems({QStringLiteral("Document and markups"), QStringLiteral("Document"),
                           QStringLiteral("Document and stamps"), QStringLiteral("Form fields only")});
    commentsBox->setToolTip(
        QStringLiteral("Which comments to print with the pages (form fields print with every choice)"));
    auto* summarize = new QPushButton(QStringLiteral("Summarize comments"), pagesGroup);
    summarize->setObjectName(QStringLiteral("summarizeComments"));
    summarize->setToolTip(
        QStringLiteral("Print a summary of the comments instead (a new document you can also save)"));
    // The result 2 closes the dialog without printing and tells the caller to make the summary.
    connect(summarize, &QPushButton::clicked, this, [this] { done(2); });
    auto* commentsRow = new QHBoxLayout;
    commentsRow->addWidget(new QLabel(QStringLiteral("Comments and forms:"), pagesGroup));
    commentsRow->addWidget(commentsBox, 1);
    commentsRow->addWidget(summarize);
    pagesLayout->addWidget(allButton);
    pagesLayout->addWidget(currentButton);
    pagesLayout->addLayout(rangeRow);
    pagesLayout->addLayout(commentsRow);
    layout->addWidget(pagesGroup);

    auto* sizingGroup = new QGroupBox(QStringLiteral("Page sizing and handling"), column);
    auto* sizingForm = new QFormLayout(sizingGroup);
    sizingBox = new QComboBox(sizingGroup);
    // The index goes into Options::sizing as it is and also chooses the page of sizingStack in
    // connectControls.
    sizingBox->addItems({QStringLiteral("Fit"), QStringLiteral("Actual size"),
                         QStringLiteral("Shrink oversized pages"), QStringLiteral("Multiple pages per sheet"),
                         QStringLiteral("Booklet"), QStringLiteral("Poster")});
    sizingStack = new QStackedWidget(sizingGroup);
    // Page 0 is blank on purpose: Fit, Actual size and Shrink have no further settings. The pages
    // after it are per sheet, booklet and poster, in the order that connectControls counts on.
    sizingStack->addWidget(new QWidget(sizingStack));
    auto* perSheetPage = new QWidget(sizingStack);
    auto* perSheetForm = new QFormLayout(perSheetPage);
    perSheetForm->setContentsMargins(0, 0, 0, 0);
    perSheetBox = new QComboBox(perSheetPage);
    // The entries have to be plain numbers: options() turns the current text into an int and
    // setOptions finds an entry by its number.
    perSheetBox->addItems(perSheetChoices());
    perSheetForm->addRow(QStringLiteral("Pages per sheet:"), perSheetBox);
    sizingStack->addWidget(perSheetPage);
    auto* bookletNote =
        new QLabel(QStringLiteral("Prints two pages on each side of the paper, in order for folding. "
                                  "Print on both sides (flip on short edge)."),
                   sizingStack);
    bookletNote->setWordWrap(true);
    sizingStack->addWidget(bookletNote);
    auto* posterPage = new QWidget(sizingStack);
    auto* posterForm = new QFormLayout(posterPage);
    posterForm->setContentsMargins(0, 0, 0, 0);
    tileScaleBox = new QSpinBox(posterPage);
    // The range goes in before the value, because a new spin box ends at 99 and would cut the 200
    // down.
    tileScaleBox->setRange(tileScaleLeast, tileScaleMost);
    tileScaleBox->setValue(200);
    tileScaleBox->setSuffix(QStringLiteral("%"));
    overlapBox = new QDoubleSpinBox(posterPage);
    overlapBox->setRange(0, 50);
    overlapBox->setValue(10.0);
    overlapBox->setSuffix(QStringLiteral(" mm"));
    posterForm->addRow(QStringLiteral("Tile scale:"), tileScaleBox);
    posterForm->addRow(QStringLiteral("Overlap:"), overlapBox);
    sizingStack->addWidget(posterPage);
    orientationBox = new QComboBox(sizingGroup);
    orientationBox->addItems(
        {QStringLiteral("Auto portrait/landscape"), QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    sizingForm->addRow(sizingBox);
    sizingForm->addRow(sizingStack);
    sizingForm->addRow(QStringLiteral("Orientation:"), orientationBox);
    layout->addWidget(sizingGroup);

    hintLabel = new QLabel(column);
    hintLabel->setStyleSheet(QStringLiteral("color: #E0605A;"));
    layout->addWidget(hintLabel);
    layout->addStretch();
}

// Creates preview and sheetLabel, which refresh writes to, so this must run before the first
// refresh.
QWidget* PrintDialog::buildPreviewColumn()
{
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    preview = new PrintPreview(column);
    layout->addWidget(preview, 1);

    auto* previous = new QToolButton(column);
    previous->setObjectName(QStringLiteral("previousSheet"));
    previous->setIcon(Theme::icon(QStringLiteral("previous")));
    previous->setToolTip(QStringLiteral("Previous sheet"));
    auto* next = new QToolButton(column);
    next->setObjectName(QStringLiteral("nextSheet"));
    next->setIcon(Theme::icon(QStringLiteral("next")));
    next->setToolTip(QStringLiteral("Next sheet"));
    sheetLabel = new QLabel(column);
    sheetLabel->setAlignment(Qt::AlignCenter);
    auto* row = new QHBoxLayout;
    row->addWidget(previous);
    row->addWidget(sheetLabel, 1);
    row->addWidget(next);
    layout->addLayout(row);

    // The buttons may step past either end; currentSheets brings the number back into range during
    // the refresh that follows.
    connect(previous, &QToolButton::clicked, this, [this] { setCurrentSheet(m_currentSheet - 1); });
    connect(next, &QToolButton::clicked, this, [this] { setCurrentSheet(m_currentSheet + 1); });
    return column;
}

void PrintDialog::connectControls()
{
    for (QRadioButton* button : {allButton, currentButton, rangeButton}) {
        // toggled also comes from the button that loses its check, so one change of choice
        // refreshes twice, harmlessly, as refresh only recomputes.
        connect(button, &QRadioButton::toggled, this, &PrintDialog::refresh);
    }
    // textEdited comes from the user's typing and not from setText, so setOptions can fill in the
    // ranges without switching the choice to "Pages".
    connect(pageEdit, &QLineEdit::textEdited, this, [this] {
        rangeButton->setChecked(true);
        // Needed besides setChecked: when the button is already checked, no toggled signal comes
        // and the new text would go unnoticed.
        refresh();
    });
    connect(sizingBox, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Turns the sizing index into the stack's page: 3 to 1, 4 to 2, 5 to 3, and 0 to 2 to the
        // blank page.
        sizingStack->setCurrentIndex(index == 3 ? 1 : index == 4 ? 2 : index == 5 ? 3 : 0);
        // Another sizing deals the pages out to different sheets, so the old sheet number no
        // longer points to the same pages.
        m_currentSheet = 0;
        refresh();
    });
    connect(perSheetBox, &QComboBox::currentIndexChanged, this, &PrintDialog::refresh);
    connect(tileScaleBox, &QSpinBox::valueChanged, this, &PrintDialog::refresh);
    connect(overlapBox, &QDoubleSpinBox::valueChanged, this, &PrintDialog::refresh);
    connect(orientationBox, &QComboBox::currentIndexChanged, this, &PrintDialog::refresh);
    connect(printerBox, &QComboBox::currentIndexChanged, this, &PrintDialog::refresh);
    // The cached pictures were rendered with the former comments choice, and the cache is keyed by
    // page alone, so they must go before the refresh.
    connect(commentsBox, &QComboBox::currentIndexChanged, this, [this] {
        m_previewImages.clear();
        refresh();
    });
}

// Reads the controls afresh at each call. Preview, sheet count and print run all start from this,
// so they work from the same choices.
PrintDialog::Options PrintDialog::options() const
{
    Options o;
    // 0 stands for all pages, 1 for the current page and 2 for the typed ranges. The ranges are
    // copied even when another choice is active.
    o.pages = currentButton->isChecked() ? 1 : rangeButton->isChecked() ? 2 : 0;
    o.ranges = pageEdit->text();
    o.sizing = sizingBox->currentIndex();
    o.perSheet = perSheetBox->currentText().toInt();
    o.tileScale = tileScaleBox->value();
    o.overlapMm = overlapBox->value();
    o.orientation = orientationBox->currentIndex();
    const int comments = commentsBox->currentIndex();
    // Stamps only is a narrower form of markups: index 2 sets both markups and stampsOnly, while 1
    // and 3 set neither.
    o.markups = comments != 1 && comments != 3;
    o.stampsOnly = comments == 2;
    o.fieldsOnly = comments == 3;
    o.copies = copiesBox->value();
    return o;
}

// The reverse of options(); the printer isn't part of it and stays as chosen. The setters can
// raise signals that refresh with old and new values mixed, so the last refresh is the one that
// counts.
void PrintDialog::setOptions(const Options& o)
{
    (o.pages == 1 ? currentButton : o.pages == 2 ? rangeButton : allButton)->setChecked(true);
    pageEdit->setText(o.ranges);
    sizingBox->setCurrentIndex(o.sizing);
    // A number that isn't among the choices gives -1 and leaves the present choice in place.
    const int perSheet = perSheetBox->findText(QString::number(o.perSheet));
    if (perSheet >= 0) {
        perSheetBox->setCurrentIndex(perSheet);
    }
    tileScaleBox->setValue(o.tileScale);
    overlapBox->setValue(o.overlapMm);
    orientationBox->setCurrentIndex(o.orientation);
    copiesBox->setValue(o.copies);
    // fieldsOnly has to be tested first: options() delivers it with markups false, which would
    // otherwise be read as "Document".
    commentsBox->setCurrentIndex(o.fieldsOnly ? 3 : !o.markups ? 1 : o.stampsOnly ? 2 : 0);
    refresh();
}

// Besides returning the area inside the margins, in points, this sets the preview's paper size,
// which drawSheet relies on. The 612 by 792 paper gives 576 by 756, or 756 by 576 in landscape.
QSizeF PrintDialog::printableSize(bool landscape)
{
    QSizeF paper(612, 792);
    if (printsToPdfFile()) {
        paper = pdfFilePaper().size(QPageSize::Point);
    } else {
        // A printer without a known paper falls back to US Letter, the value paper starts with.
        paper = m_printerPapers.value(printerBox->currentText(), paper);
    }
    if (landscape) {
        paper.transpose();
    }
    preview->paperSize = paper;
    return paper - QSizeF(2 * printMargin, 2 * printMargin);
}

// Tells whether the page choice names at least one page of the document; no sheets are laid out
// for it.
bool PrintDialog::hasPages() const
{
    return !pagesToPrint(options(), int(m_document.pageSizes.size()), m_currentPage, m_document.pageLabels)
                .isEmpty();
}

// Lays the sheets out on the US Letter area, whatever paper is chosen, and so leaves the preview's
// paper size and the current sheet untouched.
int PrintDialog::sheetCount() const
{
    const Options o = options();
    const QList<int> pages =
        pagesToPrint(o, int(m_document.pageSizes.size()), m_currentPage, m_document.pageLabels);
    return int(layoutSheets(o, pages, m_document.pageSizes, printLetterArea).size());
}

QString PrintDialog::printerName() const
{
    return printerBox->currentText();
}

bool PrintDialog::printsToPdfFile() const
{
    return printerBox->currentData(printPdfFileRole).toBool();
}

// The size is given in points. FuzzyMatch lets Qt take a standard paper that lies within its
// tolerance, instead of a custom size that differs only by rounding.
QPageSize PrintDialog::pdfFilePaper()
{
    return QPageSize(Convert::defaultPaper(), QPageSize::Point, QString(), QPageSize::FuzzyMatch);
}

// A name that isn't in the list leaves the choice as it is.
void PrintDialog::setPrinterName(const QString& name)
{
    const int index = printerBox->findText(name);
    if (index >= 0) {
        printerBox->setCurrentIndex(index);
    }
}

void PrintDialog::setCurrentSheet(int sheet)
{
    // Any number may be stored here; the refresh clamps it. Of five sheets, -1 becomes 0 and 5
    // becomes 4.
    m_currentSheet = sheet;
    refresh();
}

// The one place where refresh and drawSheet get their sheets, so label and picture agree. The
// chosen pages come back through pages, which lets a caller tell "no pages chosen" from "no sheets
// laid out".
QList<PrintDialog::Sheet> PrintDialog::currentSheets(QList<int>* pages)
{
    const Options o = options();
    *pages = pagesToPrint(o, int(m_document.pageSizes.size()), m_currentPage, m_document.pageLabels);
    if (pages->isEmpty()) {
        return {};
    }
    // The steps depend on each other: the pages decide the orientation, the orientation the
    // printable area, and the area the layout. The call also updates the preview's paper size.
    const QSizeF printable = printableSize(landscapeSheets(o, *pages, m_document.pageSizes));
    const QList<Sheet> sheets = layoutSheets(o, *pages, m_document.pageSizes, printable);
    // From here on m_currentSheet is a valid index whenever the list isn't empty, which is what
    // lets both callers use sheets.at(m_currentSheet) without a test of their own.
    m_currentSheet = sheets.isEmpty() ? 0 : std::clamp(m_currentSheet, 0, int(sheets.size()) - 1);
    return sheets;
}

void PrintDialog::refresh()
{
    QList<int> pages;
    const QList<Sheet> sheets = currentSheets(&pages);
    // The hint belongs to this case alone. The preview is still updated, so that the sheet drawn
    // before doesn't stay; drawSheet then draws nothing.
    if (pages.isEmpty()) {
        hintLabel->setText(printHint);
        sheetLabel->clear();
        preview->update();
        return;
    }
    hintLabel->clear();
    if (sheets.isEmpty()) {
        sheetLabel->clear();
    } else {
        sheetLabel->setText(QStringLiteral("%1   \u00B7   sheet %2 of %3")
                                .arg(sheets.at(m_currentSheet).label)
                                .arg(m_currentSheet + 1)
                                .arg(sheets.size()));
    }
    preview->update();
}

// Draws the current sheet into printable, the printable part of the paper in the preview's own
// coordinates. The sheets are computed anew here, so a repaint for any reason shows the present
// settings.
void PrintDialog::drawSheet(QPainter& painter, const QRectF& printable)
{
    QList<int> pages;
    const QList<Sheet> sheets = currentSheets(&pages);
    if (sheets.isEmpty()) {
        return;
    }
    // Read only after currentSheets, which has just set paperSize for the orientation in use.
    const QSizeF area = preview->paperSize - QSizeF(2 * printMargin, 2 * printMargin);
    // Preview units per point: an area 576 points wide shown 288 wide gives 0.5.
    const double k = printable.width() / area.width();
    painter.save();
    // A poster tile's placement can reach past the printable area; the clip keeps it off the
    // margins.
    painter.setClipRect(printable);
    painter.translate(printable.topLeft());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Placement& placement : sheets.at(m_currentSheet).placements) {
        // A negative page marks a place that stays blank; paintSheets skips it the same way.
        if (placement.page < 0) {
            continue;
        }
        const QRectF target(placement.rect.topLeft() * k, placement.rect.size() * k);
        const double pageWidth = m_document.pageSizes.value(placement.page, QSizeF(612, 792)).width();
        // The device pixel ratio asks for enough pixels on a dense screen: a 612-point page shown
        // 306 wide needs scale 0.5, or 1.0 at a ratio of 2.
        const QImage picture = previewImage(placement.page, target.width() / pageWidth * devicePixelRatioF());
        painter.drawImage(target, picture);
        painter.setPen(QColor(0, 0, 0, 40));
        painter.drawRect(target);
    }
    painter.restore();
}

// Keeps one picture of each page, so that stepping through sheets or resizing doesn't render at
// every repaint.
QImage PrintDialog::previewImage(int page, double scale)
{
    const double s = std::clamp(scale, previewMinScale, previewMaxScale);
    const double pageWidth = m_document.pageSizes.value(page, QSizeF(612, 792)).width();
    const auto cached = m_previewImages.constFind(page);
    // For a 612-point page at scale 1.0, a picture at least 428.4 pixels wide is used again; a
    // narrower one is rendered anew and replaced. A wider one stays. A null picture has width 0,
    // so it isn't reused and the next repaint tries again.
    if (cached != m_previewImages.constEnd() && cached->width() >= previewReuse * pageWidth * s) {
        return *cached;
    }
    // The same flags as options() derives from this index, so the preview shows the comments that
    // the print will have.
    const int comments = commentsBox->currentIndex();
    QImage picture = m_engine->renderForPrint(m_document.docId, page, s, comments == 0 || comments == 2,
                                              comments == 2, true, comments == 3);
    m_previewImages.insert(page, picture);
    return picture;
}

// Prints with the dialog's present settings on a printer the caller has set up: an output file
// name means a file, none means the printer's queue. The sheets are written to a file of our own,
// read back, and then moved into place or submitted. False with error untouched means that the
// user cancelled.
bool PrintDialog::print(QPrinter* printer, QString* error)
{
    // error may be null, so failures go through this helper instead of writing to it directly.
    const auto fail = [error](const QString& sentence) {
        if (error) {
            *error = sentence;
        }
        return false;
    };
    const Options o = options();
    const QList<int> pages =
        pagesToPrint(o, int(m_document.pageSizes.size()), m_currentPage, m_document.pageLabels);
    if (pages.isEmpty()) {
        return fail(QStringLiteral("No pages to print."));
    }
    const bool landscape = landscapeSheets(o, pages, m_document.pageSizes);
    // Orientation and margins have to be set before the printable area is read from the printer
    // below. The layout thus follows the printer's real paper, which the preview only takes from
    // the printer list.
    printer->setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
    printer->setPageMargins(QMarginsF(printMargin, printMargin, printMargin, printMargin),
                            QPageLayout::Point);
    printer->setCopyCount(o.copies);
    const QSizeF printable = printer->pageLayout().paintRect(QPageLayout::Point).size();
    // Counted before the layout, so that an excessive poster is refused without first building a
    // list of all its sheets.
    const qint64 posterSheets = posterSheetCount(o, pages, m_document.pageSizes, printable);
    if (posterSheets > maxPosterSheets) {
        return fail(QStringLiteral("The poster would take %1 sheets; at most %2 can be printed at once.")
                        .arg(posterSheets)
                        .arg(maxPosterSheets));
    }
    const QList<Sheet> sheets = layoutSheets(o, pages, m_document.pageSizes, printable);

    // Every print goes into a file of our own first and is read back before
    // it replaces a chosen file or goes to a printer queue: Qt's PDF writer
    // drops writes the disk refuses, so only the read-back tells a whole
    // print from one cut short. A queue job waits in a folder of its own
    // (PrintQueue says why); a file is written beside its target, which is
    // checked first as a save checks its target.
    const QString target = printer->outputFileName();
    // Must be read before the output name is changed to our own file, after which the printer
    // itself no longer tells the two cases apart.
    const bool queued = target.isEmpty();
    if (queued && (printer->outputFormat() != QPrinter::NativeFormat || printer->printerName().isEmpty())) {
        return fail(QStringLiteral("The printer could not be started: it isn't installed on this computer."));
    }
    // The folder and the job in it are deleted when print returns, so submit has to be done with
    // the file by then.
    QTemporaryDir spool;
    QString replaced;
    QString written;
    if (queued) {
        if (!spool.isValid()) {
            return fail(QStringLiteral("The printer could not be started."));
        }
        written = spool.filePath(QStringLiteral("job"));
    } else {
        // Fills replaced with the file to be replaced and written with the new file beside it. On
        // a refusal nothing of ours is left behind, so returning before the guard below exists is
        // fine.
        const QString refused = prepareFileTarget(target, &replaced, &written);
        if (!refused.isEmpty()) {
            return fail(refused);
        }
    }
    // Set only once the finished file has taken its target's place; until then each way out
    // removes the file.
    bool handedOn = false;
    // Gives the caller's printer its own output name back on every return from here on, and
    // deletes an unfinished file. It holds references to the locals above, so it has to be
    // declared after them in order to run before they are destroyed.
    const auto restore = qScopeGuard([printer, &target, &written, &handedOn, queued] {
        printer->setOutputFileName(target);
        if (!queued && !handedOn) {
            QFile::remove(written);
        }
    });
    printer->setOutputFileName(written);
    QString reason;
    // Only a file target can take the way that places pages; a queue job is painted whatever
    // placesPagesInFiles says. reason is filled on the placing way alone.
    const PrintRun run = !queued && placesPagesInFiles ? writePlacedSheets(printer, o, sheets, written, &reason)
                                                       : paintSheets(printer, o, sheets, printable);
    // Returns without a sentence, so a caller can tell the user's own cancelling from a failure.
    if (run == PrintRun::cancelled) {
        return false;
    }
    if (run == PrintRun::notStarted) {
        return fail(QStringLiteral("The printer could not be started."));
    }
    if (reason.isEmpty()) {
        reason = QStringLiteral("the printer did not end");
    }
    PdfEngine::EditResult check;
    // Used when the run didn't finish: the read-back is then skipped and this text goes into the
    // log.
    check.message = reason;
    if (run == PrintRun::painted) {
        // The read-back is given the number of sheets laid out, against which a file cut short can
        // be noticed. Copies aren't in that number, because each sheet is written once.
        check = m_engine->checkWrittenFile(written, int(sheets.size()));
    }
    if (!check.ok) {
        // The exact cause goes to the log only; the user gets a general sentence that names the
        // likeliest reason.
        AppData::appendLog(QStringLiteral("print.log"),
                           QStringLiteral("print of %1 failed its read-back: %2")
                               .arg(queued ? printer->printerName() : target, check.message));
        return fail(QStringLiteral("The print couldn't be written completely (is the disk full?), so nothing was "
                                   "printed."));
    }
    if (!queued) {
        // The chosen file is touched only here, after the read-back, so a failed or cancelled
        // print leaves its former content as it was.
        const SafeWrite::Outcome moved = SafeWrite::finishReplacement(written, replaced);
        handedOn = moved.ok();
        return handedOn || fail(SafeWrite::targetRefusedText(moved, target));
    }
    // The job carries what the queue has to know besides the file. The submission's own failure
    // sentence goes straight into error.
    PrintQueue::Job job;
    job.printer = printer->printerName();
    job.title = printer->docName();
    job.media = printer->pageLayout().pageSize().key();
    job.copies = o.copies;
    job.landscape = landscape;
    return PrintService::submit(job, written, error);
}

// Returns an empty text on success and a sentence for the user otherwise. The caller then owns the
// file named by written and has to move or remove it.
QString PrintDialog::prepareFileTarget(const QString& target, QString* replaced, QString* written)
{
    int fd = -1;
    const SafeWrite::Outcome begun = SafeWrite::beginReplacement(target, replaced, written, &fd);
    if (!begun.ok()) {
        return SafeWrite::targetRefusedText(begun, target);
    }
    // Qt's writer opens the file by its name; it was made here, exclusively
    // and with the target's attributes, so nothing else stands at that name.
    ::close(fd);
    // Asked only now because replaced is known only after beginReplacement. The new file exists by
    // then, and the caller's guard doesn't yet, so a refusal has to remove it here.
    const PdfEngine::EditResult free = m_engine->mayWriteOver(*replaced);
    if (!free.ok) {
        QFile::remove(*written);
        // The engine's own sentence goes first; the general one stands in when it gave none.
        return !free.message.isEmpty()
                   ? free.message
                   : QStringLiteral("%1 is open in Quorvale, so the print isn't written over it; choose another "
                                    "name.")
                         .arg(SafeWrite::shownName(target));
    }
    return {};
}

// Paints each sheet through QPainter and tells by its result how far it got. It is a blocking loop
// on the GUI thread that keeps the dialog alive by processing events between sheets.
PrintDialog::PrintRun PrintDialog::paintSheets(QPrinter* printer, const Options& o, const QList<Sheet>& sheets,
                                               QSizeF printable)
{
    QPainter painter;
    if (!painter.begin(printer)) {
        return PrintRun::notStarted;
    }
    // Printer pixels per point: 600 dpi gives 8.33. All placements are in points and are
    // multiplied by this.
    const double f = printer->resolution() / 72.0;
    QProgressDialog progress(QStringLiteral("Printing\u2026"), QStringLiteral("Cancel"), 0,
                             int(sheets.size()), this);
    progress.setWindowModality(Qt::WindowModal);
    // Scripted runs dismiss every modal window that shows, which would cancel
    // a long print step; there the progress never shows.
    progress.setMinimumDuration(App::testMode() ? std::numeric_limits<int>::max() : 800);
    for (int i = 0; i < sheets.size(); ++i) {
        progress.setValue(i);
        // Lets a click on Cancel arrive. It is looked at once per sheet, so a sheet already begun
        // is finished first.
        QCoreApplication::processEvents();
        if (progress.wasCanceled()) {
            // Aborting first keeps the sheets printed so far from the
            // printer; the file being written is ours and goes.
            printer->abort();
            painter.end();
            return PrintRun::cancelled;
        }
        // painter.begin has already opened the first page; a newPage before it would put out an
        // empty sheet.
        if (i > 0) {
            printer->newPage();
        }
        // Saved and restored for each sheet, so that the clip and the render hint don't carry over
        // to the next.
        painter.save();
        // Holds everything inside the margins, in printer pixels, as the clip in drawSheet does
        // for the preview.
        painter.setClipRect(QRectF(0, 0, printable.width() * f, printable.height() * f));
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const Placement& placement : sheets.at(i).placements) {
            // Blank places, as in a booklet whose page count doesn't fill its last sheet, have a
            // negative page.
            if (placement.page >= 0) {
                printPlacement(painter, *m_engine, m_document, placement, printable, f, o);
            }
        }
        painter.restore();
    }
    // Reaching the maximum resets and closes the progress dialog.
    progress.setValue(int(sheets.size()));
    // Qt's engines report no failed write here; the read-back that follows does.
    return painter.end() ? PrintRun::painted : PrintRun::unfinished;
}
