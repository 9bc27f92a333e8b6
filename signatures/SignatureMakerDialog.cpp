// The dialog that makes a hand-written signature or initials.
#include "SignatureMakerDialog.h"

#include "InkPad.h"
#include "Prefs.h"
#include "SignatureInk.h"
#include "content/FontLookup.h"
#include "save/PictureFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Offers three ways to make one picture of ink: typed text, strokes on a pad, or a picture file.
// The tab in front decides which one counts, and its picture is built on request rather than
// stored, except for the file's, which is turned into ink when it is loaded. Done closes the
// dialog only when that picture isn't null. The dialog writes no file itself: whoever runs it
// reads makePicture and saveRequested afterwards. Test input goes through the same fields and the
// same file loading as the user's.
const char* const makerFonts[] = {"Segoe Script", "Ink Free",        "Lucida Handwriting",
                                  "Segoe Print",  "Brush Script MT", "Gabriola"};
constexpr int makerTypedPixels = 160;

QPushButton* makerRightButton(QVBoxLayout* layout, const QString& text)
{
    auto* button = new QPushButton(text);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(button);
    layout->addLayout(row);
    return button;
}

} // namespace

// Pairs each wanted font with the face that stands for it here, leaving out those whose face isn't
// installed. The application's own font fills an otherwise empty list, so the font box has a
// choice to draw with.
QList<std::pair<QString, QString>> SignatureMakerDialog::handwritingFonts()
{
    QList<std::pair<QString, QString>> fonts;
    for (const char* font : makerFonts) {
        const QString name = QString::fromLatin1(font);
        const QString face = familyInUse(name);
        if (QFontDatabase::hasFamily(face)) {
            fonts.append({name, face});
        }
    }
    if (fonts.isEmpty()) {
        const QString family = QApplication::font().family();
        fonts.append({family, family});
    }
    return fonts;
}

SignatureMakerDialog::SignatureMakerDialog(bool initials, QWidget* parent)
    : QDialog(parent), m_initials(initials)
{
    setWindowTitle(initials ? QStringLiteral("Add initials") : QStringLiteral("Add signature"));
    resize(540, 330);
    m_tabs = new QTabWidget;

    auto* typePage = new QWidget;
    auto* typeLayout = new QVBoxLayout(typePage);
    auto* typeRow = new QHBoxLayout;
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("SignatureText"));
    m_font = new QComboBox;
    typeRow->addWidget(m_text, 1);
    typeRow->addWidget(m_font);
    typeLayout->addLayout(typeRow);
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("SignaturePreview"));
    m_preview->setMinimumHeight(120);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(QStringLiteral("background: white; color: black;"));
    typeLayout->addWidget(m_preview, 1);
    // The order of the addTab calls matters: makePicture and applyTestInput know the pages by
    // index, 0 for typing, 1 for drawing and 2 for the picture.
    m_tabs->addTab(typePage, QStringLiteral("Type"));

    auto* drawPage = new QWidget;
    auto* drawLayout = new QVBoxLayout(drawPage);
    m_pad = new InkPad;
    drawLayout->addWidget(m_pad, 1);
    QPushButton* clear = makerRightButton(drawLayout, QStringLiteral("Clear"));
    m_tabs->addTab(drawPage, QStringLiteral("Draw"));

    auto* picturePage = new QWidget;
    auto* pictureLayout = new QVBoxLayout(picturePage);
    m_pictureLabel = new QLabel(QStringLiteral("A photo or scan of your signature on light paper."));
    m_pictureLabel->setMinimumHeight(120);
    m_pictureLabel->setAlignment(Qt::AlignCenter);
    m_pictureLabel->setStyleSheet(QStringLiteral("background: white; color: #555;"));
    pictureLayout->addWidget(m_pictureLabel, 1);
    QPushButton* choose = makerRightButton(pictureLayout, QStringLiteral("Choose a picture\u2026"));
    m_tabs->addTab(picturePage, QStringLiteral("Picture"));

    m_save = new QCheckBox(initials ? QStringLiteral("Save these initials")
                                    : QStringLiteral("Save this signature"));
    m_save->setChecked(true);
    m_save->setToolTip(QStringLiteral("Kept only on this computer, for the next time"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Done"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs, 1);
    layout->addWidget(m_save);
    layout->addWidget(buttons);

    const QString author = Prefs::value(Prefs::commenting::author).toString();
    m_text->setText(initials ? SignatureInk::signatureInitials(author) : author);
    // Each choice names the face that draws it, and shows in it.
    for (const auto& [name, family] : handwritingFonts()) {
        // The item's data holds the face that really draws, which the preview and makePicture read
        // back; the label is only for the user.
        m_font->addItem(family == name ? name : QStringLiteral("%1 (for %2)").arg(family, name), family);
        m_font->setItemData(m_font->count() - 1, QFont(family), Qt::FontRole);
    }
    m_font->setCurrentIndex(0);

    // Connected after the fields are filled, so the setup doesn't trigger updates halfway; the
    // call at the end shows the first preview once.
    connect(m_text, &QLineEdit::textChanged, this, &SignatureMakerDialog::updatePreview);
    connect(m_font, &QComboBox::currentIndexChanged, this, &SignatureMakerDialog::updatePreview);
    connect(clear, &QPushButton::clicked, m_pad, &InkPad::clear);
    connect(choose, &QPushButton::clicked, this, &SignatureMakerDialog::choosePicture);
    // Done goes through acceptIfReady instead of straight to accept, so an empty page can't close
    // the dialog as accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &SignatureMakerDialog::acceptIfReady);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    updatePreview();
}

// Shows the text in a fixed size on screen only. The picture itself is drawn anew by makePicture
// in a larger size, so nothing here affects the result.
void SignatureMakerDialog::updatePreview()
{
    QFont font(m_font->currentData().toString());
    font.setPointSize(30);
    m_preview->setFont(font);
    m_preview->setText(m_text->text());
}

// Builds the picture of the page in front, cut to its ink; null when that page has none. Other
// pages don't count, even when they hold something.
QImage SignatureMakerDialog::makePicture() const
{
    if (m_tabs->currentIndex() == 1) {
        return SignatureInk::cropToInk(m_pad->render());
    }
    if (m_tabs->currentIndex() == 2) {
        // Already cut to its ink when it was taken; null until a picture with ink has been loaded.
        return m_picture;
    }
    const QString text = m_text->text();
    if (text.trimmed().isEmpty()) {
        return {};
    }
    QFont font(m_font->currentData().toString());
    font.setPixelSize(makerTypedPixels);
    const QFontMetricsF metrics(font);
    // Leaves 60 pixels left and right and 40 above and below, as handwriting faces can reach past
    // their measured box. The crop at the end removes what stays unused.
    const QSize size(int(metrics.boundingRect(text).width() + 120), int(metrics.height() + 80));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText places the baseline here, not the top, so the ascent is added to the upper margin
    // of 40.
    painter.drawText(QPointF(60, metrics.ascent() + 40), text);
    painter.end();
    return SignatureInk::cropToInk(image);
}

bool SignatureMakerDialog::saveRequested() const
{
    return m_save->isChecked();
}

void SignatureMakerDialog::takePicture(const QImage& loaded)
{
    // Replaced even when the result is null, so an earlier picture doesn't remain as the answer of
    // this page.
    m_picture = loaded.isNull() ? QImage() : SignatureInk::inkFromPicture(loaded);
    // A file without ink leaves the label as it was: there is nothing new to show.
    if (!m_picture.isNull()) {
        m_pictureLabel->setPixmap(QPixmap::fromImage(
            m_picture.scaled(QSize(400, 110), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    }
}

void SignatureMakerDialog::choosePicture()
{
    const QString path = QFileDialog::getOpenFileName(this, windowTitle(), QString(),
                                                      QStringLiteral("Pictures (*.png *.jpg *.jpeg *.bmp)"));
    // The path is empty when the user cancels; the picture taken before then stays.
    if (!path.isEmpty()) {
        takePictureFile(path);
    }
}

void SignatureMakerDialog::takePictureFile(const QString& path)
{
    QString refusal;
    const QImage loaded = PictureFile::read(path, &refusal);
    if (loaded.isNull()) {
        // A file that can't be read also drops the earlier picture, so the reason shown in the
        // label and what Done would take agree.
        m_picture = QImage();
        m_pictureLabel->setText(refusal);
        return;
    }
    takePicture(loaded);
}

void SignatureMakerDialog::acceptIfReady()
{
    // Without ink the dialog simply stays open. The picture made for this test is thrown away, and
    // makePicture builds it again for the caller.
    if (!makePicture().isNull()) {
        accept();
    }
}

// Fills one page and brings it to the front, since makePicture goes by the front page. A mode
// other than "draw" or "image" means typing; "draw" ignores the value.
void SignatureMakerDialog::applyTestInput(const QString& mode, const QString& value)
{
    if (mode == QLatin1String("draw")) {
        m_tabs->setCurrentIndex(1);
        QPolygonF wave;
        for (int i = 0; i <= 60; ++i) {
            // Runs from x = 30 to 360 through a little over two waves, rising slightly towards the
            // right; the second stroke is a nearly level line.
            wave.append(QPointF(30 + 5.5 * i, 80 + 30 * std::sin(0.25 * i) - 0.4 * i));
        }
        m_pad->strokes.append(wave);
        m_pad->strokes.append(QPolygonF({QPointF(60, 120), QPointF(300, 112)}));
        // The strokes were added to the pad's list directly, so the repaint has to be asked for
        // here.
        m_pad->update();
    } else if (mode == QLatin1String("image")) {
        m_tabs->setCurrentIndex(2);
        takePictureFile(value);
    } else {
        m_tabs->setCurrentIndex(0);
        // An empty value keeps the text filled in from the author's name.
        if (!value.isEmpty()) {
            m_text->setText(value);
        }
    }
}
