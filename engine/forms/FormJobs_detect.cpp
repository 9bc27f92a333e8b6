// FormJobs: proposing fields for a flat page and naming them after their labels.
#include "FormJobs.h"

#include "OpenDocument.h"
#include "PdfEngine.h"
#include "pdfium/PdfiumHandle.h"
#include "pdfium/PdfiumPicture.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

constexpr int detectMaxChars = 200000;

// The words of the page: runs of characters between blanks, line ends and
// characters without a box, each with the union of its characters' boxes.
QList<FieldDetection::Word> detectWords(FPDF_PAGE page)
{
    QList<FieldDetection::Word> words;
    PdfiumTextPage text(FPDFText_LoadPage(page));
    if (!text) {
        return words;
    }
    const int count = std::clamp(FPDFText_CountChars(text.get()), 0, detectMaxChars);
    FieldDetection::Word word;
    for (int i = 0; i <= count; ++i) {
        const unsigned int code = i < count ? FPDFText_GetUnicode(text.get(), i) : 0;
        double left = 0;
        double right = 0;
        double bottom = 0;
        double top = 0;
        const bool separator = i == count || code == 0 || code == 10 || code == 13 || code == 32 ||
                               !FPDFText_GetCharBox(text.get(), i, &left, &right, &bottom, &top);
        if (separator) {
            if (!word.text.isEmpty()) {
                words.append(word);
            }
            word = FieldDetection::Word();
            continue;
        }
        const char32_t point = code;
        word.text += QString::fromUcs4(&point, 1);
        const QRectF box =
            QRectF(PdfEngine::pageToView(page, left, top), PdfEngine::pageToView(page, right, bottom))
                .normalized();
        word.box = word.box.isNull() ? box : word.box.united(box);
    }
    return words;
}

} // namespace

QList<FieldDef> FormJobs::detectFields(int docId, int page)
{
    return engine().call([](PdfEngine& engine, int docId, int page) {
        OpenDocument* doc = engine.findDocument(docId);
        return doc ? engine.detectFieldsJob(*doc, page) : QList<FieldDef>();
    }, docId, page);
}

QList<FieldDef> FormJobs::detectFieldsJob(OpenDocument& doc, int pageIndex)
{
    PdfiumPage page = loadPdfiumPage(doc.doc, pageIndex);
    if (!page) {
        return {};
    }
    const QSize size =
        FieldDetection::pictureSize(FPDF_GetPageWidthF(page.get()), FPDF_GetPageHeightF(page.get()));
    const int width = size.width();
    const int height = size.height();
    const QImage picture = renderPdfiumPicture(page.get(), width, height, 0);
    if (picture.isNull()) {
        return {};
    }
    const QList<FieldDetection::Word> words = detectWords(page.get());

    // Pixels go back to the page through the picture's own scale, which is
    // below two pixels a point on pages over 4,000 points, and through the
    // page's crop box and rotation as the picture was drawn.
    FPDF_PAGE loaded = page.get();
    const FieldDetection::PixelToView toView = [loaded, width, height](int x, int y) {
        double pageX = 0;
        double pageY = 0;
        FPDF_DeviceToPage(loaded, 0, 0, width, height, 0, x, y, &pageX, &pageY);
        return PdfEngine::pageToView(loaded, pageX, pageY);
    };
    QList<FieldDef> proposals = FieldDetection::propose(picture, words, toView);
    for (FieldDef& proposal : proposals) {
        proposal.page = pageIndex;
        proposal.name = labelNear(words, proposal.rect, proposal.kind == FPDF_FORMFIELD_CHECKBOX);
    }
    FieldDetection::sortReadingOrder(proposals);
    return proposals;
}

QString FormJobs::labelNear(const QList<FieldDetection::Word>& words, const QRectF& field, bool checkBox)
{
    // Words on the field's line: right of a check box, left of a text field.
    QList<const FieldDetection::Word*> near;
    for (const FieldDetection::Word& word : words) {
        const double middle = word.box.center().y();
        if (middle < field.top() - 4 || middle > field.bottom() + 4) {
            continue;
        }
        const bool beside =
            checkBox ? word.box.left() >= field.right() - 1 && word.box.left() < field.right() + 80
                     : word.box.right() <= field.left() + 1 && word.box.right() > field.left() - 220;
        if (beside) {
            near.append(&word);
        }
    }
    std::stable_sort(near.begin(), near.end(),
                     [](const FieldDetection::Word* a, const FieldDetection::Word* b) {
                         return a->box.left() < b->box.left();
                     });

    QStringList taken;
    if (checkBox && !near.isEmpty()) {
        // Left to right from the box, while the words follow one another.
        const FieldDetection::Word* previous = near.constFirst();
        taken.append(previous->text);
        for (qsizetype i = 1; i < near.size() && taken.size() < 3; ++i) {
            if (near.at(i)->box.left() > previous->box.right() + 12) {
                break;
            }
            previous = near.at(i);
            taken.append(previous->text);
        }
    } else if (!near.isEmpty()) {
        // Right to left from the field, while the words follow one another.
        const FieldDetection::Word* previous = near.constLast();
        taken.prepend(previous->text);
        for (qsizetype i = near.size() - 2; i >= 0 && taken.size() < 4; --i) {
            if (near.at(i)->box.right() < previous->box.left() - 14) {
                break;
            }
            previous = near.at(i);
            taken.prepend(previous->text);
        }
    }
    static const QRegularExpression trailingMarks(QStringLiteral("[:*_.]+$"));
    return taken.join(QLatin1Char(' ')).remove(trailingMarks).trimmed();
}
