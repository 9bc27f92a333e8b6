// CommentImport: imported comments rebuilt with the comment tools' builders.
#include "CommentImport.h"

#include "MarkStyle.h"
#include "Marks.h"
#include "StampEntry.h"
#include "annotations/AnnotInfo.h"

#include <QDateTime>
#include <QPolygonF>
#include <QRegularExpression>

#include <algorithm>

namespace {

// The style the builders draw an imported comment in.
MarkStyle importStyle(const AnnotSpec& spec)
{
    MarkStyle style;
    // The fallback is the red that the comment tools use for a tool without a colour. A width of
    // zero or less becomes 1 below.
    style.color = spec.color.isValid() ? spec.color : QColor(217, 48, 37);
    style.fill = QColor();
    style.width = spec.borderWidth > 0 ? spec.borderWidth : 1.0;
    style.fontSize = 12.0;
    style.author = spec.author;
    return style;
}

// The builder's description for the first rule that applies; false for a
// comment added as the file describes it.
bool importBuilt(const AnnotSpec& spec, AnnotSpec* built)
{
    const MarkStyle style = importStyle(spec);
    const QPolygonF points(spec.points);
    // The order of the rules matters. The first four rebuild from the geometry even if the file
    // brings an appearance; the later ones apply only without one. A "Line" with a single point
    // thus falls through to the rectangle rule, or returns false if it has an appearance.
    const bool drawn = !spec.appearance.isEmpty();
    if (spec.ownType == QLatin1String("Line") && points.size() >= 2) {
        *built = Marks::line(spec.page, points.at(0), points.at(1),
                             spec.subject.contains(QLatin1String("arrow"), Qt::CaseInsensitive), style);
    } else if (spec.ownType == QLatin1String("Polygon") && points.size() >= 3) {
        *built = Marks::polygon(spec.page, points, spec.subject.contains(QLatin1String("cloud"), Qt::CaseInsensitive),
                                style);
    } else if (spec.ownType == QLatin1String("PolyLine") && points.size() >= 2) {
        *built = Marks::pencil(spec.page, points, style);
        // Marks::pencil is borrowed for the drawing, so the subject and own kind are set here to
        // say polygonal line.
        built->subject = QStringLiteral("Polygonal Line");
        built->ownType = QStringLiteral("PolyLine");
    } else if (spec.ownType == QLatin1String("Caret")) {
        *built = Marks::caret(spec.page, QPointF(spec.rect.center().x(), spec.rect.bottom()),
                              std::max(spec.rect.height(), 6.0), spec.contents, style);
    } else if (!spec.ownType.isEmpty() && !drawn) {
        *built = Marks::rectangle(spec.page, spec.rect, style);
    } else if (!drawn && spec.image.isNull() && spec.subtype == AnnotSubtype::FreeText) {
        *built = Marks::textBox(spec.page, spec.rect, spec.contents, style);
    } else if (!drawn && spec.image.isNull() && spec.subtype == AnnotSubtype::Stamp) {
        StampEntry entry;
        entry.label = CommentImport::stampLabel(spec.iconName, spec.contents);
        entry.color = style.color;
        *built = Marks::stamp(spec.page, spec.rect.center(), entry, style, QDateTime());
    } else if (!drawn && spec.subtype == AnnotSubtype::FileAttachment && !spec.fileName.isEmpty()) {
        *built = Marks::fileAttachment(spec.page, spec.rect.center(), spec.fileName, spec.fileData, style);
    } else {
        // Nothing was written to *built on this path; rebuild then copies the imported
        // description.
        return false;
    }
    return true;
}

// What a rebuilt comment keeps of the imported one.
void importKeep(const AnnotSpec& spec, AnnotSpec* built)
{
    built->name = spec.name;
    built->author = spec.author;
    if (!spec.contents.isEmpty()) {
        built->contents = spec.contents;
    }
    // An empty subject must not wipe out the one already there, such as the "Polygonal Line" set
    // in importBuilt.
    if (!spec.subject.isEmpty()) {
        built->subject = spec.subject;
    }
    built->modified = spec.modified;
    built->creationDate = spec.creationDate;
    built->inReplyTo = spec.inReplyTo;
    built->replyType = spec.replyType;
    built->state = spec.state;
    built->stateModel = spec.stateModel;
    // Replaces the builder's flags as a whole, so rebuild has to add the hidden bit after this
    // call.
    built->flags = spec.flags;
}

} // namespace

namespace CommentImport {

QList<AnnotSpec> rebuild(const QList<AnnotSpec>& imported)
{
    QList<AnnotSpec> result;
    result.reserve(imported.size());
    for (const AnnotSpec& spec : imported) {
        AnnotSpec built;
        if (importBuilt(spec, &built)) {
            importKeep(spec, &built);
        } else {
            built = spec;
            built.ownType.clear();
        }
        // Flag 2 hides a reply. Group members, like the strike-outs that belong to a replacement's
        // caret, are part of what shows on the page and keep their flags.
        if (!built.inReplyTo.isEmpty() && built.replyType != QLatin1String("Group")) {
            built.flags |= 2;
        }
        result.append(std::move(built));
    }
    return result;
}

QString stampLabel(const QString& iconName, const QString& contents)
{
    // The capital must follow but isn't removed: "SBNotApproved" loses its SB, while "Draft" keeps
    // its D.
    static const QRegularExpression prefix(QStringLiteral("^(SB|SH|D)(?=[A-Z])"));
    static const QRegularExpression wordBreak(QStringLiteral("([a-z])([A-Z])"));
    // Without a "#" lastIndexOf gives -1 and mid starts at 0, so the whole name is used.
    // "#SBNotApproved" goes through "NotApproved" and "Not Approved" to "NOT APPROVED".
    QString label = iconName.mid(iconName.lastIndexOf(QLatin1Char('#')) + 1);
    label.remove(prefix);
    label.replace(wordBreak, QStringLiteral("\\1 \\2"));
    if (label.isEmpty()) {
        label = contents.isEmpty() ? QStringLiteral("Stamp") : contents;
    }
    return label.toUpper();
}

} // namespace CommentImport
