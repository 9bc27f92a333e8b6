// Marks: the built-in stamp tables and the stamp builder.
#include "Marks.h"

#include "MarkParts.h"
#include "annotations/AnnotInfo.h"
#include "save/PictureFile.h"

#include <QLocale>

#include <algorithm>
#include <tuple>

namespace {

constexpr double stampLabelSize = 18;
constexpr double stampBylineSize = 9;
constexpr double stampMaxPictureWidth = 200;
constexpr double stampPointsPerPixel = 0.75;

const QColor stampGreen(30, 142, 74);
const QColor stampRed(192, 57, 43);
const QColor stampBlue(43, 95, 168);

// Gives all rows the same kind and leaves the picture path empty, which is what later sends these
// entries to stampText. Ids and labels are read as Latin-1, so other characters in a row would
// come out wrong.
QList<StampEntry> stampTable(std::initializer_list<std::tuple<const char*, const char*, QColor>> rows,
                             int kind)
{
    QList<StampEntry> entries;
    entries.reserve(qsizetype(rows.size()));
    for (const auto& [id, label, colour] : rows) {
        entries.append({QString::fromLatin1(id), QString::fromLatin1(label), colour, kind, QString()});
    }
    return entries;
}

QPainterPath stampFrame(const QRectF& rect, double radius)
{
    // The radii are absolute lengths, Qt's default here, so the corners keep their shape however
    // wide the label makes the box.
    QPainterPath frame;
    frame.addRoundedRect(rect, radius, radius);
    return frame;
}

// A text stamp: the label and, on a dynamic stamp, who stamped it and when,
// as outlines in two rounded frames, all in the entry's colour.
void stampText(AnnotSpec* spec, const QPointF& center, const StampEntry& entry, const MarkStyle& style,
               const QDateTime& when)
{
    // Any kind other than 0 counts as dynamic, the same test that picks the subject in stamp.
    const bool dynamic = entry.kind != 0;
    QPainterPath label;
    // Laid out at the origin first, because the box can be sized only once the text has been
    // measured; the outlines are moved into place below.
    Marks::layoutText(&label, entry.label, QPointF(0, 0), 0, stampLabelSize, true);
    const QRectF labelBounds = label.boundingRect();

    QPainterPath byline;
    if (dynamic) {
        const QLocale locale;
        const QString author = style.author.isEmpty() ? QStringLiteral("(no name)") : style.author;
        // The three values go in through one arg call, which replaces the markers in a single
        // pass. With chained calls, an author name containing "%2" would itself be filled in.
        const QString text = QStringLiteral("By %1 at %2, %3")
                                 .arg(author, locale.toString(when.time(), QLocale::ShortFormat),
                                      locale.toString(when.date(), QLocale::ShortFormat));
        Marks::layoutText(&byline, text, QPointF(0, 0), 0, stampBylineSize, false);
        // Replaces the bare label that stamp stored, so stamp has to set the contents before it
        // calls this function.
        spec->contents = entry.label + QStringLiteral(" - ") + text;
    }
    const QRectF bylineBounds = byline.boundingRect();

    // Without a byline its bounds are empty and add no width. For a label of 100 x 13 and a byline
    // of 140 x 9 the box is 140 + 24 = 164 wide and 13 + 16 + 15 = 44 high.
    const QSizeF size(std::max(bylineBounds.width(), labelBounds.width()) + 24,
                      labelBounds.height() + 16 + (dynamic ? 15 : 0));
    QRectF box(QPointF(0, 0), size);
    box.moveCenter(center);

    // Subtracting the measured bounds centres the ink itself, not the line box that layoutText
    // placed it in. labelBounds was taken before the move and must stay that way, as the byline's
    // position uses its height too.
    label.translate(box.center().x() - labelBounds.center().x(), box.top() + 8 - labelBounds.top());
    spec->paths = {{stampFrame(box, 6), QColor(Qt::white), entry.color, 2.5},
                   {stampFrame(box.adjusted(3, 3, -3, -3), 4), QColor(), entry.color, 0.8},
                   {label, entry.color, QColor(), 0}};
    if (dynamic) {
        // With the 13-point label above, the byline starts 7 + 13 + 7 = 27 points below the box
        // top, 6 below the label, and a byline 9 high ends 8 above the bottom edge.
        byline.translate(box.center().x() - bylineBounds.center().x(),
                         box.top() + 7 + labelBounds.height() + 7 - bylineBounds.top());
        spec->paths.append({byline, entry.color, QColor(), 0});
    }
    // The entry's colour, opaque, stands in for the style's colour and opacity.
    spec->color = entry.color;
    // The outer frame's 2.5-point line reaches 1.25 points beyond the box, so a margin of 2 holds
    // it.
    spec->rect = box.adjusted(-2, -2, 2, 2);
}

// A custom stamp: the picture at three quarters of a point per pixel, no
// wider than 200 points; one that cannot be read keeps a 120 x 60 place.
// Only a regular file is read (PictureFile): a FIFO would never end.
void stampPicture(AnnotSpec* spec, const QPointF& center, const StampEntry& entry)
{
    spec->image = PictureFile::read(entry.picture);
    // Overrides the subject that head was given, whatever the entry's kind.
    spec->subject = QStringLiteral("Custom Stamp");
    QSizeF size(120, 60);
    if (!spec->image.isNull()) {
        // A 400 x 200 pixel picture becomes 300 x 150 points, which is over the width limit and is
        // scaled to 200 x 100. Small pictures are not enlarged.
        size = QSizeF(spec->image.size()) * stampPointsPerPixel;
        if (size.width() > stampMaxPictureWidth) {
            size = size * (stampMaxPictureWidth / size.width());
        }
    }
    QRectF rect(QPointF(0, 0), size);
    rect.moveCenter(center);
    spec->rect = rect;
    spec->color = QColor();
}

} // namespace

QList<StampEntry> Marks::standardStamps()
{
    return stampTable({{"approved", "APPROVED", stampGreen},
                       {"notApproved", "NOT APPROVED", stampRed},
                       {"draft", "DRAFT", stampBlue},
                       {"final", "FINAL", stampGreen},
                       {"completed", "COMPLETED", stampGreen},
                       {"confidential", "CONFIDENTIAL", stampRed},
                       {"forComment", "FOR COMMENT", stampBlue},
                       {"forPublicRelease", "FOR PUBLIC RELEASE", stampBlue},
                       {"notForPublicRelease", "NOT FOR PUBLIC RELEASE", stampRed},
                       {"void", "VOID", stampRed},
                       {"preliminary", "PRELIMINARY RESULTS", stampBlue},
                       {"informationOnly", "INFORMATION ONLY", stampBlue}},
                      0);
}

// Two labels, APPROVED and CONFIDENTIAL, also occur in the standard table, so the id and not the
// label tells such entries apart. Kind 1 is what makes stampText add the byline.
QList<StampEntry> Marks::dynamicStamps()
{
    return stampTable({{"dynApproved", "APPROVED", stampGreen},
                       {"dynReviewed", "REVIEWED", stampBlue},
                       {"dynReceived", "RECEIVED", stampBlue},
                       {"dynRevised", "REVISED", stampBlue},
                       {"dynConfidential", "CONFIDENTIAL", stampRed}},
                      1);
}

AnnotSpec Marks::stamp(int page, const QPointF& center, const StampEntry& entry, const MarkStyle& style,
                       const QDateTime& when)
{
    AnnotSpec spec =
        MarkParts::head(AnnotSubtype::Stamp, page, style,
                        entry.kind != 0 ? QStringLiteral("Dynamic Stamp") : QStringLiteral("Stamp"));
    spec.contents = entry.label;
    // The picture path alone picks the builder: an entry that has one gets no label outlines or
    // byline even when its kind is dynamic, and its label survives only as the contents.
    if (entry.picture.isEmpty()) {
        stampText(&spec, center, entry, style, when);
    } else {
        stampPicture(&spec, center, entry);
    }
    return spec;
}
