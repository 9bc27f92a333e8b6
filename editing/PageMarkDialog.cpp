// PageMarkDialog: the settings of one header and footer, watermark, background or Bates numbers.
#include "PageMarkDialog.h"
#include "DialogTexts.h"

#include "PageMarkNotes.h"
#include "TextBoxTabs.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// The options keep lengths in points while the boxes show inches, so builders divide by this and
// options() multiplies: 36 points show as 0.5 in.
constexpr double markPointsPerInch = 72.0;

// The ranges of the dialog's number boxes, in the units they show.
struct MarkRange
{
    double least;
    double most;
};
// These ranges serve both the boxes and optionsRefusal(), so a change here moves what can be typed
// and what is accepted together.
constexpr MarkRange markSizeRange{4.0, 400.0};
constexpr MarkRange markMarginRange{0.0, 10.0};     // inches
constexpr MarkRange markOffsetRange{-20.0, 20.0};   // inches
constexpr MarkRange markFirstNumberRange{-100000, 1000000};
constexpr MarkRange markBatesDigitsRange{3, 15};
// Whole numbers up to 1e15 fit a double exactly, so the start number survives its trip through a
// double spin box.
constexpr MarkRange markBatesStartRange{0.0, 1e15};
constexpr MarkRange markWatermarkScaleRange{1.0, 400.0};
constexpr MarkRange markBackgroundScaleRange{1.0, 100.0};
constexpr MarkRange markOpacityRange{1, 100};       // percent
// The rotation box takes any angle a person types; one turn either way.
constexpr MarkRange markRotationRange{-360.0, 360.0};

// The standard PDF fonts offered: shown text and base-font name.
struct MarkFontEntry
{
    const char* shown;
    const char* baseFont;
};
// The base-font name is what the options hold: the combo carries it as item data and
// optionsRefusal() compares against it. The first entry is also the fallback for a font that isn't
// listed.
constexpr MarkFontEntry markFonts[] = {
    {"Helvetica", "Helvetica"}, {"Helvetica Bold", "Helvetica-Bold"}, {"Times", "Times-Roman"},
    {"Times Bold", "Times-Bold"}, {"Courier", "Courier"},             {"Courier Bold", "Courier-Bold"},
};

const QString markRefusedStyle = QStringLiteral("border: 1px solid #D93025;");

// A length box in inches over a value kept in points.
QDoubleSpinBox* markInchBox(double points, const QString& name)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setDecimals(2);
    box->setSingleStep(0.1);
    box->setSuffix(QStringLiteral(" in"));
    // Range and decimals come before the value, because setValue() limits and rounds to whatever
    // is set at that moment. Ten points become 0.14 in here, and options() reads them back as
    // 10.08.
    box->setRange(markOffsetRange.least, markOffsetRange.most);
    box->setValue(points / markPointsPerInch);
    return box;
}

QComboBox* markCombo(const QStringList& items, int current, const QString& name)
{
    auto* combo = new QComboBox;
    combo->setObjectName(name);
    combo->addItems(items);
    combo->setCurrentIndex(current);
    return combo;
}

// An editable combo showing text: its entry when it is one, else as typed.
void markShowText(QComboBox* combo, const QString& text)
{
    // Case counts, since in a date format M is the month and m the minute.
    const int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        combo->setCurrentIndex(index);
    } else {
        combo->setEditText(text);
    }
}

// A position index as drawn: anything outside 0..2 is the middle.
int markAlignIndex(int value)
{
    // Not a clamp: 7 becomes 1, the middle, where clamping would give 2, the bottom or right edge.
    return value >= 0 && value <= 2 ? value : 1;
}

void markShowColor(QPushButton* button, const QColor& colour)
{
    QPixmap swatch(16, 16);
    swatch.fill(colour);
    button->setIcon(QIcon(swatch));
    button->setText(colour.name());
}

} // namespace

// The options pointer is dereferenced at once, so it must not be null. The dialog works on its own
// copy, and the caller fetches the result through options(). The kind decides which builders run;
// options() and accept() recognise the groups that weren't built by their null widget pointers.
PageMarkDialog::PageMarkDialog(PageMarks::Kind kind, const PageMarks::Options* options, bool exists, int pageCount,
                               QWidget* parent)
    : QDialog(parent), m_kind(kind), m_options(*options), m_pageCount(pageCount), m_color(options->color),
      m_fill(options->fill)
{
    // Set when an existing mark already uses a picture, which lets accept() pass without a newly
    // chosen file.
    m_pictureHeld = exists && options->useImage;
    setWindowTitle((exists ? QStringLiteral("Update ") : QStringLiteral("Add ")) + PageMarkNotes::titleWord(kind));
    auto* layout = new QVBoxLayout(this);
    // Header and Bates marks sit in the margins and get font and margin groups; the other kinds
    // get a source and an appearance group instead. The calls run in the order the groups appear
    // on screen.
    const bool textKind = kind == PageMarks::Header || kind == PageMarks::Bates;
    if (textKind) {
        buildFont(layout);
        buildMargins(layout);
        if (kind == PageMarks::Header) {
            buildText(layout);
        } else {
            buildBates(layout);
        }
    } else {
        buildSource(layout);
        if (kind == PageMarks::Watermark) {
            buildFont(layout);
        }
        buildAppearance(layout);
    }
    buildPages(layout);

    auto* note = new QLabel(kind == PageMarks::Background
                                ? QStringLiteral("A background goes behind everything on the page.")
                                : QStringLiteral("Text uses the standard PDF fonts, so it stays searchable. Letters "
                                                 "they don't have (outside Western European) are drawn as shapes "
                                                 "instead, and Quorvale tells you."));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("color: palette(placeholder-text);"));
    layout->addWidget(note);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // Goes to this class's own accept(), so OK runs the checks before the dialog can close.
    connect(box, &QDialogButtonBox::accepted, this, &PageMarkDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &PageMarkDialog::reject);
    layout->addWidget(box);

    if (kind == PageMarks::Header) {
        // Just the width matters here: the six text boxes need the room, and the layout holds the
        // height at its minimum.
        resize(760, 0);
    }
}

// The button reads and writes the colour through the pointer at every click, so the colour must
// live as long as the button. The callers pass m_color and m_fill, which options() later reads.
QPushButton* PageMarkDialog::colorButton(QColor* colour, const QString& name)
{
    auto* button = new QPushButton;
    button->setObjectName(name);
    markShowColor(button, *colour);
    connect(button, &QPushButton::clicked, this, [this, button, colour] {
        const QColor chosen = QColorDialog::getColor(*colour, this, QString());
        // Cancelling the colour dialog returns an invalid colour, and the old one then stays.
        if (chosen.isValid()) {
            *colour = chosen;
            markShowColor(button, chosen);
        }
    });
    return button;
}

void PageMarkDialog::buildFont(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Font"));
    auto* row = new QHBoxLayout(group);
    m_font = new QComboBox;
    m_font->setObjectName(QStringLiteral("MarkFont"));
    for (const MarkFontEntry& entry : markFonts) {
        m_font->addItem(QString::fromLatin1(entry.shown), QString::fromLatin1(entry.baseFont));
    }
    // findData() gives -1 for a font that isn't offered; max() turns that into entry 0, Helvetica,
    // which options() will then return.
    m_font->setCurrentIndex(std::max(0, m_font->findData(m_options.font)));
    row->addWidget(m_font);
    row->addWidget(new QLabel(QStringLiteral("Size")));
    m_size = new QDoubleSpinBox;
    m_size->setObjectName(QStringLiteral("MarkSize"));
    // Set before the value, since a double spin box starts with an upper limit of 99.99 and would
    // cut a size of 150 down to it.
    m_size->setRange(markSizeRange.least, markSizeRange.most);
    m_size->setSuffix(QStringLiteral(" pt"));
    m_size->setValue(m_options.size);
    row->addWidget(m_size);
    row->addWidget(new QLabel(QStringLiteral("Color")));
    m_colorButton = colorButton(&m_color, QStringLiteral("MarkColor"));
    row->addWidget(m_colorButton);
    row->addStretch();
    layout->addWidget(group);
}

void PageMarkDialog::buildMargins(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Margins"));
    auto* row = new QHBoxLayout(group);
    // Top, bottom, left, right: options() reads m_margins by these same positions, so both orders
    // must change together.
    const double points[4] = {m_options.marginTop, m_options.marginBottom, m_options.marginLeft,
                              m_options.marginRight};
    const char* const labels[4] = {"Top", "Bottom", "Left", "Right"};
    for (int i = 0; i < 4; ++i) {
        row->addWidget(new QLabel(QString::fromLatin1(labels[i])));
        m_margins[i] = markInchBox(points[i], QStringLiteral("MarkMargin") + QString::fromLatin1(labels[i]));
        // Narrows the wider offset range that markInchBox() sets. A value outside the new range is
        // moved to its nearest end, so a margin of -0.5 in becomes 0.
        m_margins[i]->setRange(markMarginRange.least, markMarginRange.most);
        row->addWidget(m_margins[i]);
    }
    row->addStretch();
    layout->addWidget(group);
}

void PageMarkDialog::buildText(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Text"));
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(QStringLiteral("Left")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Center")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Right")), 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Header")), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Footer")), 2, 0);
    // Boxes 0 to 2 are the header and 3 to 5 the footer, each from left to right. Box 5 takes
    // footers.at(2) and lands in grid row 2, column 3; options() splits them the same way.
    for (int i = 0; i < 6; ++i) {
        auto* field = new QLineEdit(i < 3 ? m_options.headers.at(i) : m_options.footers.at(i - 3));
        field->setObjectName(QStringLiteral("MarkBox%1").arg(i));
        grid->addWidget(field, 1 + i / 3, 1 + i % 3);
        m_boxes.at(i) = field;
    }
    // Connected once the texts are in, so that filling them moves nothing.
    m_currentBox = m_boxes.at(4);
    for (QLineEdit* field : m_boxes) {
        // Clicking an insert button can take the focus from the text field, so the box whose
        // cursor moved last is remembered rather than asking for the focused widget.
        connect(field, &QLineEdit::cursorPositionChanged, this, [this, field] { m_currentBox = field; });
    }

    struct Insert
    {
        QString text;
        QString typed;
        QString name;
    };
    const Insert inserts[] = {
        {QStringLiteral("Insert page number"), QStringLiteral("<<page>>"), QStringLiteral("InsertPageNumber")},
        {QStringLiteral("Insert \"Page 1 of n\""), QStringLiteral("Page <<page>> of <<pages>>"),
         QStringLiteral("InsertPageOf")},
        {QStringLiteral("Insert date"), QStringLiteral("<<date>>"), QStringLiteral("InsertDate")},
        {QStringLiteral("Insert file name"), QStringLiteral("<<file>>"), QStringLiteral("InsertFileName")},
    };
    auto* insertRow = new QHBoxLayout;
    for (const Insert& insert : inserts) {
        auto* button = new QPushButton(insert.text);
        button->setObjectName(insert.name);
        // Push buttons in a QDialog are auto-default, so without this Enter could press an insert
        // button instead of OK.
        button->setAutoDefault(false);
        // A copy for the lambda, because the inserts array is gone once this method returns.
        const QString typed = insert.typed;
        connect(button, &QPushButton::clicked, this, [this, typed] { insertIntoBox(typed); });
        insertRow->addWidget(button);
    }
    insertRow->addStretch();
    grid->addLayout(insertRow, 3, 0, 1, 4);

    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(new QLabel(QStringLiteral("Number the first page")));
    m_firstNumber = new QSpinBox;
    m_firstNumber->setObjectName(QStringLiteral("MarkFirstNumber"));
    m_firstNumber->setRange(int(markFirstNumberRange.least), int(markFirstNumberRange.most));
    m_firstNumber->setValue(m_options.firstNumber);
    numberRow->addWidget(m_firstNumber);
    numberRow->addSpacing(20);
    numberRow->addWidget(new QLabel(QStringLiteral("Date format")));
    auto* dateFormat = new QComboBox;
    dateFormat->setObjectName(QStringLiteral("DateFormat"));
    dateFormat->setEditable(true);
    // Text typed into the combo is used as it stands and isn't added to the list on Enter.
    dateFormat->setInsertPolicy(QComboBox::NoInsert);
    dateFormat->addItems({QStringLiteral("M/d/yyyy"), QStringLiteral("MM/dd/yy"), QStringLiteral("d MMMM yyyy"),
                          QStringLiteral("yyyy-MM-dd")});
    markShowText(dateFormat, m_options.dateFormat);
    // The combo is a local with no member, so each change goes straight into m_options, and
    // options() picks it up from the copy it starts with. Connecting after markShowText() keeps
    // the initial fill from writing back.
    connect(dateFormat, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { m_options.dateFormat = text; });
    numberRow->addWidget(dateFormat);
    numberRow->addStretch();
    grid->addLayout(numberRow, 4, 0, 1, 4);
    layout->addWidget(group);
}

void PageMarkDialog::insertIntoBox(const QString& text)
{
    // Replaces selected text, if there is any, and otherwise inserts at the cursor. The cursor
    // move this causes names the same box again, so the target stays put.
    m_currentBox->insert(text);
}

void PageMarkDialog::buildBates(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Bates number"));
    auto* form = new QFormLayout(group);
    m_batesPrefix = new QLineEdit(m_options.batesPrefix);
    m_batesPrefix->setObjectName(QStringLiteral("BatesPrefix"));
    form->addRow(QStringLiteral("Prefix:"), m_batesPrefix);
    m_batesDigits = new QSpinBox;
    m_batesDigits->setObjectName(QStringLiteral("BatesDigits"));
    m_batesDigits->setRange(int(markBatesDigitsRange.least), int(markBatesDigitsRange.most));
    m_batesDigits->setValue(m_options.batesDigits);
    form->addRow(QStringLiteral("Number of digits:"), m_batesDigits);
    // A QSpinBox holds an int and would end at 2147483647, far below the allowed 1e15; with no
    // decimals this box behaves like a whole-number one.
    m_batesStart = new QDoubleSpinBox;
    m_batesStart->setObjectName(QStringLiteral("BatesStart"));
    m_batesStart->setDecimals(0);
    m_batesStart->setRange(markBatesStartRange.least, markBatesStartRange.most);
    m_batesStart->setValue(double(m_options.batesStart));
    form->addRow(QStringLiteral("Start number:"), m_batesStart);
    m_batesSuffix = new QLineEdit(m_options.batesSuffix);
    m_batesSuffix->setObjectName(QStringLiteral("BatesSuffix"));
    form->addRow(QStringLiteral("Suffix:"), m_batesSuffix);
    // The entry order is the meaning of batesBox: 0 to 2 are the header and 3 to 5 the footer, so
    // 4 is the footer's centre. A stored value outside that is clamped to the nearest end.
    m_batesPlace = markCombo({QStringLiteral("Header, left"), QStringLiteral("Header, center"),
                              QStringLiteral("Header, right"), QStringLiteral("Footer, left"),
                              QStringLiteral("Footer, center"), QStringLiteral("Footer, right")},
                             std::clamp(m_options.batesBox, 0, 5), QStringLiteral("BatesPlace"));
    form->addRow(QStringLiteral("Place:"), m_batesPlace);
    m_batesExample = new QLabel;
    m_batesExample->setObjectName(QStringLiteral("BatesExample"));
    m_batesExample->setTextFormat(Qt::RichText);
    form->addRow(m_batesExample);
    // Called once by hand because the signals aren't connected yet. It reads the prefix, suffix,
    // digits and start boxes, so they must all exist by now.
    updateBatesExample();
    connect(m_batesPrefix, &QLineEdit::textChanged, this, [this] { updateBatesExample(); });
    connect(m_batesSuffix, &QLineEdit::textChanged, this, [this] { updateBatesExample(); });
    connect(m_batesDigits, &QSpinBox::valueChanged, this, [this] { updateBatesExample(); });
    connect(m_batesStart, &QDoubleSpinBox::valueChanged, this, [this] { updateBatesExample(); });
    layout->addWidget(group);
}

void PageMarkDialog::updateBatesExample()
{
    // A scratch object with just the fields set here, so the preview follows the boxes without
    // touching m_options. The start number goes in as the number to format.
    PageMarks::Options shown;
    shown.batesPrefix = m_batesPrefix->text();
    shown.batesSuffix = m_batesSuffix->text();
    shown.batesDigits = m_batesDigits->value();
    const QString example = PageMarks::batesText(shown, qint64(m_batesStart->value()));
    // The label shows rich text, so a prefix such as A<B must be escaped or it would be read as
    // markup.
    m_batesExample->setText(QStringLiteral("For example: <b>%1</b>").arg(example.toHtmlEscaped()));
}

void PageMarkDialog::buildSource(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Source"));
    auto* grid = new QGridLayout(group);
    // A watermark offers text or a picture, a background a colour or a picture. The radio and
    // field of the other kind stay null, which is how the code further on tells the two apart.
    if (m_kind == PageMarks::Watermark) {
        m_textRadio = new QRadioButton(QStringLiteral("Text"));
        m_textRadio->setObjectName(QStringLiteral("MarkTextRadio"));
        grid->addWidget(m_textRadio, 0, 0);
        // An empty text shows as DRAFT, and since options() reads the field back, DRAFT is also
        // what an untouched field returns.
        m_text = new QPlainTextEdit(m_options.text.isEmpty() ? QStringLiteral("DRAFT") : m_options.text);
        m_text->setObjectName(QStringLiteral("WatermarkText"));
        m_text->setMaximumHeight(60);
        TextBoxTabs::install(m_text);
        grid->addWidget(m_text, 0, 1, 1, 2);
    } else {
        m_colorRadio = new QRadioButton(QStringLiteral("Color"));
        m_colorRadio->setObjectName(QStringLiteral("MarkColorRadio"));
        grid->addWidget(m_colorRadio, 0, 0);
        m_fillButton = colorButton(&m_fill, QStringLiteral("MarkFill"));
        grid->addWidget(m_fillButton, 0, 1, 1, 2);
    }
    m_pictureRadio = new QRadioButton(QStringLiteral("Picture"));
    m_pictureRadio->setObjectName(QStringLiteral("MarkPictureRadio"));
    grid->addWidget(m_pictureRadio, 1, 0);
    m_picturePath = new QLineEdit(m_options.imagePath);
    m_picturePath->setObjectName(QStringLiteral("MarkPicturePath"));
    grid->addWidget(m_picturePath, 1, 1);
    auto* browse = new QPushButton(QStringLiteral("Browse…"));
    browse->setObjectName(QStringLiteral("MarkBrowse"));
    browse->setAutoDefault(false);
    grid->addWidget(browse, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Size:")), 2, 0);
    m_scale = new QDoubleSpinBox;
    m_scale->setObjectName(QStringLiteral("MarkScale"));
    // The two kinds measure against different things and so have different limits: a watermark may
    // reach 400 % of the page width, a background stops at 100 %. The range must be set before the
    // value.
    if (m_kind == PageMarks::Watermark) {
        m_scale->setRange(markWatermarkScaleRange.least, markWatermarkScaleRange.most);
        m_scale->setSuffix(QStringLiteral(" % of the page width"));
    } else {
        m_scale->setRange(markBackgroundScaleRange.least, markBackgroundScaleRange.most);
        m_scale->setSuffix(QStringLiteral(" % of the page"));
    }
    m_scale->setValue(m_options.scale);
    grid->addWidget(m_scale, 2, 1, 1, 2);

    (m_options.useImage ? m_pictureRadio : m_textRadio ? m_textRadio : m_colorRadio)->setChecked(true);
    // textEdited fires for typing but not for setText(), so the path filled in at the start
    // doesn't count as a new choice.
    connect(m_picturePath, &QLineEdit::textEdited, this, [this] { m_pictureChosen = true; });
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
                                                          QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp)"));
        // Cancelling the file dialog gives an empty path; the earlier choice and the radio then
        // stay as they were.
        if (path.isEmpty()) {
            return;
        }
        m_picturePath->setText(QDir::toNativeSeparators(path));
        // Set by hand, because setText() above doesn't emit textEdited.
        m_pictureChosen = true;
        // Choosing a file implies wanting a picture; the group's other radio goes off by itself,
        // as radio buttons with the same parent exclude each other.
        m_pictureRadio->setChecked(true);
    });
    layout->addWidget(group);
}

void PageMarkDialog::buildAppearance(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Appearance and position"));
    auto* form = new QFormLayout(group);
    if (m_kind == PageMarks::Watermark) {
        m_rotation = new QComboBox;
        m_rotation->setObjectName(QStringLiteral("MarkRotation"));
        m_rotation->setEditable(true);
        m_rotation->setInsertPolicy(QComboBox::NoInsert);
        m_rotation->addItems({QStringLiteral("45"), QStringLiteral("0"), QStringLiteral("-45"), QStringLiteral("90")});
        // The 'g' format drops trailing zeros, so 45.0 becomes "45" and matches the list entry; an
        // angle such as 30 is shown as typed text.
        markShowText(m_rotation, QString::number(m_options.rotation, 'g', 6));
        form->addRow(QStringLiteral("Rotation (degrees):"), m_rotation);
    }
    m_opacity = new QSpinBox;
    m_opacity->setObjectName(QStringLiteral("MarkOpacity"));
    m_opacity->setRange(int(markOpacityRange.least), int(markOpacityRange.most));
    m_opacity->setSuffix(QStringLiteral(" %"));
    // Rounded, not cut: 0.29 * 100.0 comes out just under 29 and would otherwise show as 28.
    m_opacity->setValue(int(std::lround(m_options.opacity * 100.0)));
    form->addRow(QStringLiteral("Opacity:"), m_opacity);
    if (m_kind == PageMarks::Watermark) {
        // Index 1 means behind, here and in options().
        m_behind = markCombo({QStringLiteral("In front of the page"), QStringLiteral("Behind the page")},
                             m_options.behind ? 1 : 0, QStringLiteral("MarkBehind"));
        form->addRow(QStringLiteral("Place:"), m_behind);
    }
    auto* position = new QHBoxLayout;
    // The entry order is the stored index, 0 for top or left up to 2 for bottom or right, and
    // options() stores currentIndex() unchanged.
    m_vAlign = markCombo({QStringLiteral("Top"), QStringLiteral("Center"), QStringLiteral("Bottom")},
                         markAlignIndex(m_options.vAlign), QStringLiteral("MarkVAlign"));
    m_hAlign = markCombo({QStringLiteral("Left"), QStringLiteral("Center"), QStringLiteral("Right")},
                         markAlignIndex(m_options.hAlign), QStringLiteral("MarkHAlign"));
    m_offsetX = markInchBox(m_options.offsetX, QStringLiteral("MarkOffsetX"));
    m_offsetY = markInchBox(m_options.offsetY, QStringLiteral("MarkOffsetY"));
    position->addWidget(m_vAlign);
    position->addWidget(m_hAlign);
    position->addWidget(new QLabel(QStringLiteral("moved right")));
    position->addWidget(m_offsetX);
    position->addWidget(new QLabel(QStringLiteral("down")));
    position->addWidget(m_offsetY);
    form->addRow(QStringLiteral("Position:"), position);
    layout->addWidget(group);
}

void PageMarkDialog::buildPages(QVBoxLayout* layout)
{
    auto* group = new QGroupBox(QStringLiteral("Pages"));
    auto* row = new QHBoxLayout(group);
    row->addWidget(new QLabel(QStringLiteral("Pages:")));
    m_pages = new QLineEdit(m_options.pages);
    m_pages->setObjectName(QStringLiteral("MarkPages"));
    m_pages->setPlaceholderText(DialogTexts::pageRangeHint(m_pageCount));
    row->addWidget(m_pages, 1);
    // The index goes unchanged to PageMarks::parsePageRange() and into the options, so the entries
    // can't be reordered alone.
    m_subset = markCombo({QStringLiteral("All pages in range"), QStringLiteral("Odd pages only"),
                          QStringLiteral("Even pages only")},
                         std::clamp(m_options.subset, 0, 2), QStringLiteral("MarkSubset"));
    row->addWidget(m_subset);
    layout->addWidget(group);
}

// Points out the field that stopped OK. It doesn't end the caller, so accept() has to return right
// after it.
void PageMarkDialog::refuse(QWidget* field)
{
    field->setStyleSheet(markRefusedStyle);
    field->setFocus();
}

void PageMarkDialog::accept()
{
    bool rangeOk = false;
    // Just the verdict is wanted here; the parsed pages are dropped, and options() hands on the
    // text itself.
    PageMarks::parsePageRange(m_pages->text(), m_subset->currentIndex(), m_pageCount, &rangeOk);
    if (!rangeOk) {
        refuse(m_pages);
        return;
    }
    // The radio is null for headers and Bates numbers, which skip this check. A path typed or
    // browsed to must name an existing file; an untouched one passes only if the mark being
    // updated already had a picture.
    if (m_pictureRadio && m_pictureRadio->isChecked() &&
        !(m_pictureChosen ? QFileInfo(m_picturePath->text().trimmed()).isFile() : m_pictureHeld)) {
        refuse(m_picturePath);
        return;
    }
    // Reached only when both checks pass; the base class then closes the dialog with the accepted
    // result.
    QDialog::accept();
}

// Holds options that needn't have come from the widgets to the dialog's own limits. Returns a
// sentence about the first failure, or an empty string when nothing is refused. The numeric checks
// run whatever the kind, so a header's rotation must be in range too.
QString PageMarkDialog::optionsRefusal(const PageMarks::Options& o, int pageCount)
{
    struct Check
    {
        const char* what;
        double value; // in the box's unit
        MarkRange range;
    };
    // The limit depends on the kind: a scale of 150 passes for a watermark and is refused for a
    // background.
    const MarkRange scale = o.kind == PageMarks::Watermark ? markWatermarkScaleRange : markBackgroundScaleRange;
    // Values are converted to the unit of their box first, so they can be held against the same
    // ranges: a top margin of 756 points is 10.5 in and exceeds 10.
    const Check checks[] = {
        {"The text size", o.size, markSizeRange},
        {"The top margin", o.marginTop / markPointsPerInch, markMarginRange},
        {"The bottom margin", o.marginBottom / markPointsPerInch, markMarginRange},
        {"The left margin", o.marginLeft / markPointsPerInch, markMarginRange},
        {"The right margin", o.marginRight / markPointsPerInch, markMarginRange},
        {"The first page's number", double(o.firstNumber), markFirstNumberRange},
        {"The number of digits", double(o.batesDigits), markBatesDigitsRange},
        {"The start number", double(o.batesStart), markBatesStartRange},
        {"The size", o.scale, scale},
        {"The rotation", o.rotation, markRotationRange},
        {"The opacity", o.opacity * 100.0, markOpacityRange},
        {"The move to the right", o.offsetX / markPointsPerInch, markOffsetRange},
        {"The move down", o.offsetY / markPointsPerInch, markOffsetRange},
    };
    for (const Check& check : checks) {
        // NaN compares false with both limits and would slip through without the isfinite() test.
        if (!std::isfinite(check.value) || check.value < check.range.least || check.value > check.range.most) {
            // Sixteen digits keep the largest limit readable as 1000000000000000; the default six
            // would print 1e+15.
            return QStringLiteral("%1 must be from %2 to %3.")
                .arg(QLatin1String(check.what), QString::number(check.range.least, 'g', 16),
                     QString::number(check.range.most, 'g', 16));
        }
    }
    // Compares the base-font name, not the shown one: "Times-Roman" is found, "Times" isn't.
    const bool fontOffered = std::any_of(std::begin(markFonts), std::end(markFonts), [&o](const MarkFontEntry& font) {
        return o.font == QLatin1String(font.baseFont);
    });
    if (!fontOffered) {
        return QStringLiteral("There's no font \u201C%1\u201D among the page marks' fonts.").arg(o.font);
    }
    // The builders move such indexes into range for display; here they are refused, so nothing is
    // silently changed.
    if (o.subset < 0 || o.subset > 2 || o.batesBox < 0 || o.batesBox > 5 || o.vAlign < 0 || o.vAlign > 2 ||
        o.hAlign < 0 || o.hAlign > 2) {
        return QStringLiteral("A choice of the page mark is none the dialog offers.");
    }
    bool rangeOk = false;
    PageMarks::parsePageRange(o.pages, o.subset, pageCount, &rangeOk);
    if (!rangeOk) {
        return QStringLiteral("The pages \u201C%1\u201D aren't in this document (it has %2).").arg(o.pages).arg(pageCount);
    }
    return {};
}

// Starts from the stored options and overwrites what the built groups show, so settings without a
// widget for this kind keep their values. Each null test stands for a whole group, because a
// builder creates all its widgets together. Can be called at any time after construction, without
// changing the dialog.
PageMarks::Options PageMarkDialog::options() const
{
    PageMarks::Options o = m_options;
    o.kind = m_kind;
    o.pages = m_pages->text().trimmed();
    o.subset = m_subset->currentIndex();
    if (m_font) {
        // The item data is the base-font name; the visible text would not pass optionsRefusal()
        // for entries such as Times.
        o.font = m_font->currentData().toString();
        o.size = m_size->value();
        o.color = m_color;
    }
    if (m_margins[0]) {
        o.marginTop = m_margins[0]->value() * markPointsPerInch;
        o.marginBottom = m_margins[1]->value() * markPointsPerInch;
        o.marginLeft = m_margins[2]->value() * markPointsPerInch;
        o.marginRight = m_margins[3]->value() * markPointsPerInch;
    }
    if (m_boxes[0]) {
        // Undoes the numbering of buildText(): box i + 3 is the footer under header i.
        for (int i = 0; i < 3; ++i) {
            o.headers.at(i) = m_boxes.at(i)->text();
            o.footers.at(i) = m_boxes.at(i + 3)->text();
        }
        o.firstNumber = m_firstNumber->value();
    }
    if (m_batesPrefix) {
        o.batesPrefix = m_batesPrefix->text();
        o.batesSuffix = m_batesSuffix->text();
        o.batesDigits = m_batesDigits->value();
        o.batesStart = qint64(m_batesStart->value());
        o.batesBox = m_batesPlace->currentIndex();
    }
    // Also covers scale, opacity and position, since the constructor calls buildSource() and
    // buildAppearance() for the same kinds.
    if (m_pictureRadio) {
        o.useImage = m_pictureRadio->isChecked();
        o.imagePath = PageMarks::pictureFileName(m_options.imagePath);
        // Stays empty unless a picture was chosen in this dialog, so a filled pictureFile signals
        // a new picture and an empty one leaves just the earlier name in imagePath.
        o.pictureFile.clear();
        if (m_pictureChosen) {
            o.pictureFile = m_picturePath->text().trimmed();
            o.imagePath = PageMarks::pictureFileName(o.pictureFile);
        }
        o.scale = m_scale->value();
        // The decimal divisor matters: 50 / 100 in whole numbers would be 0 instead of 0.5.
        o.opacity = m_opacity->value() / 100.0;
        o.vAlign = m_vAlign->currentIndex();
        o.hAlign = m_hAlign->currentIndex();
        o.offsetX = m_offsetX->value() * markPointsPerInch;
        o.offsetY = m_offsetY->value() * markPointsPerInch;
    }
    if (m_text) {
        o.text = m_text->toPlainText();
    }
    if (m_rotation) {
        bool ok = false;
        const double rotation = m_rotation->currentText().toDouble(&ok);
        o.rotation = ok && std::isfinite(rotation) ? rotation : 0.0;
    }
    if (m_behind) {
        o.behind = m_behind->currentIndex() == 1;
    }
    // The button exists just for a background; for other kinds fill keeps the value handed in.
    if (m_fillButton) {
        o.fill = m_fill;
    }
    return o;
}
