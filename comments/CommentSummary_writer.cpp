// CommentSummary: the writer, its sheets, entries, page pictures and markers.

#include "CommentSummary.h"

#include "CommentDisplay.h"
#include "Marks.h"
#include "PdfEngine.h"
#include "save/SafeWriteDevice.h"
#include "syntax/PdfDate.h"

#include <QDate>
#include <QFile>
#include <QLocale>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace {

const QString writerUnwritten = QStringLiteral("Couldn't write the summary file.");
// With the system's reason (a full disk, a file-size limit).
const QString writerUnwrittenBecause = QStringLiteral("Couldn't write the summary file (%1).");

constexpr double writerMargin = 36;
constexpr double writerHeadingRoom = 40;
constexpr double writerEntryGap = 6;
constexpr double writerLabelHeight = 16;
// Pictures are rendered at this many times the scale they are shown at, so
// that they stay sharp when the summary is zoomed or printed.
constexpr double writerPictureDetail = 2.5;
// The connector layout's picture column, as a share of the sheet's width.
constexpr double writerPictureShare = 0.55;
constexpr double writerMarkerSize = 14;

const QSizeF writerPortrait(612, 792);
const QSizeF writerLandscape(792, 612);

const QColor writerGreen(30, 110, 72);
const QColor writerGrey(85, 85, 85);
const QColor writerHeaderInk(32, 32, 32);
const QColor writerReplyInk(48, 48, 48);
const QColor writerFrame(187, 187, 187);
const QColor writerEntryBackground(244, 246, 245);
const QColor writerFallback(43, 95, 168);

// A comment's date as the header and reply lines show it; empty when it
// cannot be read.
QString writerDate(const AnnotInfo& comment)
{
    const QDateTime when = PdfDate::parse(comment.modified);
    return when.isValid() ? QLocale::system().toString(when, QLocale::ShortFormat) : QString();
}

QString writerAuthor(const AnnotInfo& comment)
{
    return comment.author.isEmpty() ? QStringLiteral("(no author)") : comment.author;
}

// The threads of each page of the document that has any, pages ascending;
// a reply goes with its root wherever it is.
QMap<int, QList<CommentSummary::Thread>> writerThreads(const QMap<int, QList<AnnotInfo>>& comments,
                                                       int pageCount)
{
    QMap<int, QList<CommentSummary::Thread>> byPage = CommentSummary::threadsOfDocument(comments);
    byPage.removeIf([pageCount](const auto& page) { return page.key() < 0 || page.key() >= pageCount; });
    return byPage;
}

// One run of the writer: the cursor and what every page section needs.
struct WriterRun
{
    PdfEngine& engine;
    const DocInfo& info;
    CommentSummary::PageCursor& cursor;

    double width() const { return cursor.pageSize.width(); }
    double height() const { return cursor.pageSize.height(); }

    QSizeF pageSize(int page) const
    {
        return page < info.pageSizes.size() ? info.pageSizes.at(page) : writerPortrait;
    }

    // The page's picture drawn into box; an empty box when it does not render.
    void drawPicture(int page, const QRectF& box, double scale) const
    {
        const QImage picture =
            engine.renderForPrint(info.docId, page, scale * writerPictureDetail, true, false, true, false);
        if (!picture.isNull()) {
            cursor.painter->drawImage(box, picture);
        }
    }

    // The bold "Page %1" label on one line over a picture.
    void drawLabel(int page, double top, double boxWidth) const
    {
        QPainter& painter = *cursor.painter;
        painter.setFont(CommentSummary::summaryFont(10, true));
        painter.setPen(writerGreen);
        painter.drawText(QRectF(writerMargin, top - 2, boxWidth, writerLabelHeight),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QStringLiteral("Page %1").arg(page + 1));
    }

    // Entries from the left margin to the right one, each on a new sheet
    // when it does not fit.
    void drawColumn(const QList<CommentSummary::Thread>& threads) const
    {
        const double right = width() - writerMargin;
        for (const CommentSummary::Thread& thread : threads) {
            cursor.ensureSpace(CommentSummary::drawThread(cursor, thread, writerMargin, right, false));
            CommentSummary::drawThread(cursor, thread, writerMargin, right, true);
        }
    }

    // A heading block across the column, in the heading font.
    void drawHeading(const QString& text) const
    {
        cursor.drawBlock(text, writerMargin, width() - writerMargin, CommentSummary::summaryFont(12, true),
                         writerGreen, true);
    }

    void commentsOnly(int page, const QList<CommentSummary::Thread>& threads) const
    {
        CommentSummary::drawPageHeading(cursor, page);
        drawColumn(threads);
        cursor.y += 8;
    }

    void connectorLines(int page, const QList<CommentSummary::Thread>& threads, double top) const;
    void separatePages(int page, const QList<CommentSummary::Thread>& threads, double top) const;
};

void WriterRun::connectorLines(int page, const QList<CommentSummary::Thread>& threads, double top) const
{
    const QSizeF size = pageSize(page);
    const double column = writerPictureShare * width();
    const double scale = std::min((height() - top - writerMargin - writerLabelHeight) / size.height(),
                                  (column - 2 * writerMargin) / size.width());
    drawLabel(page, top, column);
    const QRectF box(writerMargin, top + writerLabelHeight, size.width() * scale, size.height() * scale);
    drawPicture(page, box, scale);
    QPainter& painter = *cursor.painter;
    painter.setPen(QPen(writerFrame, 0.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(box);

    cursor.y = top + writerLabelHeight;
    const double edge = column + 10;
    const double right = width() - writerMargin;
    qsizetype next = 0;
    for (; next < threads.size(); ++next) {
        const CommentSummary::Thread& thread = threads.at(next);
        const double entry = CommentSummary::drawThread(cursor, thread, edge + 6, right, false);
        if (cursor.y + entry > cursor.bottom()) {
            break;
        }
        const double entryTop = cursor.y;
        painter.setPen(Qt::NoPen);
        painter.setBrush(writerEntryBackground);
        painter.drawRoundedRect(QRectF(edge, entryTop - 2, right - edge, entry), 3, 3);
        CommentSummary::drawThread(cursor, thread, edge + 6, right, true);

        const QPointF anchor = CommentSummary::markerCentre(box, thread.root.rect, scale);
        const QColor colour = thread.root.color;
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(colour.isValid() ? colour.darker(120) : writerFallback, 0.8));
        painter.drawLine(anchor, QPointF(edge, entryTop + 6));
        painter.restore();
        CommentSummary::drawMarker(painter, anchor, thread.number, colour);
    }
    if (next < threads.size()) {
        // What did not fit goes on together, in order, without markers.
        cursor.newPage();
        drawHeading(QStringLiteral("Page %1 (continued)").arg(page + 1));
        drawColumn(threads.mid(next));
    }
}

void WriterRun::separatePages(int page, const QList<CommentSummary::Thread>& threads, double top) const
{
    const QSizeF size = pageSize(page);
    const double scale = std::min((height() - top - writerMargin - writerLabelHeight) / size.height(),
                                  (width() - 2 * writerMargin) / size.width());
    drawLabel(page, top, width() - 2 * writerMargin);
    const QRectF box((width() - size.width() * scale) / 2, top + writerLabelHeight, size.width() * scale,
                     size.height() * scale);
    drawPicture(page, box, scale);
    for (const CommentSummary::Thread& thread : threads) {
        CommentSummary::drawMarker(*cursor.painter, CommentSummary::markerCentre(box, thread.root.rect, scale),
                                   thread.number, thread.root.color);
    }
    if (threads.isEmpty()) {
        return;
    }
    cursor.newPage();
    drawHeading(QStringLiteral("Comments on page %1").arg(page + 1));
    cursor.y += 4;
    drawColumn(threads);
}

} // namespace

QFont CommentSummary::summaryFont(double points, bool bold)
{
    // The mark builders' font brings the installed stand-in of the family.
    QFont font = Marks::textFont(bold);
    font.setPointSizeF(points);
    // Latin text is set letter by letter: a ligature ("fi") would be written
    // as a character of its own (U+FB01), which search and copy then miss.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

double CommentSummary::PageCursor::drawBlock(const QString& text, double left, double right,
                                             const QFont& font, const QColor& colour, bool draw)
{
    painter->setFont(font);
    painter->setPen(colour);
    const double width = right - left;
    const double height =
        painter->boundingRect(QRectF(left, y, width, 100000), Qt::AlignLeft | Qt::TextWordWrap, text)
            .height();
    if (draw) {
        if (y + height > bottom()) {
            newPage();
        }
        painter->drawText(QRectF(left, y, width, height + 2), Qt::AlignLeft | Qt::TextWordWrap, text);
        y += height;
    }
    return height;
}

void CommentSummary::PageCursor::ensureSpace(double height)
{
    if (y + height > bottom()) {
        newPage();
    }
}

void CommentSummary::PageCursor::newPage()
{
    writer->newPage();
    y = writerMargin;
}

double CommentSummary::drawThread(PageCursor& cursor, const Thread& thread, double left, double right,
                                  bool draw)
{
    const QString header = QStringLiteral("%1. %2    %3    %4")
                               .arg(thread.number)
                               .arg(CommentDisplay::commentTypeName(thread.root), writerAuthor(thread.root),
                                    writerDate(thread.root));
    double height = cursor.drawBlock(header, left, right, summaryFont(9, true), writerHeaderInk, draw);
    if (!thread.root.contents.isEmpty()) {
        height +=
            cursor.drawBlock(thread.root.contents, left + 12, right, summaryFont(9, false), Qt::black, draw);
    }
    if (!thread.status.isEmpty()) {
        const QString by = thread.statusBy.isEmpty() ? QString() : QStringLiteral(" (set by %1)").arg(thread.statusBy);
        height += cursor.drawBlock(QStringLiteral("Status: ") + thread.status + by, left + 12, right,
                                   summaryFont(8, false), writerGrey, draw);
    }
    for (const AnnotInfo& reply : thread.replies) {
        // A reply without a readable date says so by having none.
        const QString date = writerDate(reply);
        const QString line = date.isEmpty()
                                 ? QStringLiteral("%1 replied: %2").arg(writerAuthor(reply), reply.contents)
                                 : QStringLiteral("%1 replied (%2): %3").arg(writerAuthor(reply), date, reply.contents);
        height += cursor.drawBlock(line, left + 24, right, summaryFont(8.5, false), writerReplyInk, draw);
    }
    if (draw) {
        cursor.y += writerEntryGap;
    }
    return height + writerEntryGap;
}

void CommentSummary::drawPageHeading(PageCursor& cursor, int page)
{
    if (cursor.y + writerHeadingRoom > cursor.bottom()) {
        cursor.newPage();
    }
    cursor.drawBlock(QStringLiteral("Page %1").arg(page + 1), writerMargin,
                     cursor.pageSize.width() - writerMargin, summaryFont(12, true), writerGreen, true);
    cursor.y += 4;
}

QPointF CommentSummary::markerCentre(const QRectF& box, const QRectF& comment, double scale)
{
    const double half = writerMarkerSize / 2;
    const double gap = 1;
    const auto inBox = [&box, half](QPointF point) {
        return QPointF(std::clamp(point.x(), box.left() + half, std::max(box.left() + half, box.right() - half)),
                       std::clamp(point.y(), box.top() + half, std::max(box.top() + half, box.bottom() - half)));
    };
    const QRectF placed(box.topLeft() + comment.topLeft() * scale, comment.size() * scale);
    // What of the comment the picture shows; a comment off the page, or one
    // without a size, is the point of the picture nearest to its corner.
    QRectF shown = placed.intersected(box);
    if (shown.isEmpty()) {
        shown = QRectF(QPointF(std::clamp(placed.left(), box.left(), std::max(box.left(), box.right())),
                               std::clamp(placed.top(), box.top(), std::max(box.top(), box.bottom()))),
                       QSizeF());
    }
    // Outside the top left corner, then above, left of, right of and below
    // the comment, each at its top or left end.
    const QPointF places[] = {
        {shown.left() - half - gap, shown.top() - half - gap},
        {shown.left() + half, shown.top() - half - gap},
        {shown.left() - half - gap, shown.top() + half},
        {shown.right() + half + gap, shown.top() + half},
        {shown.left() + half, shown.bottom() + half + gap},
    };
    // Rounding must not push a place that touches the edge off the picture.
    const QRectF room = box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6);
    for (const QPointF& place : places) {
        const QRectF disc(place - QPointF(half, half), QSizeF(writerMarkerSize, writerMarkerSize));
        if (room.contains(disc) && !disc.intersects(shown)) {
            return place;
        }
    }
    // The comment fills the picture: its corner, inside the picture.
    return inBox(places[0]);
}

void CommentSummary::drawMarker(QPainter& painter, QPointF centre, int number, const QColor& colour)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(colour.isValid() ? colour.darker(115) : writerFallback);
    const QRectF disc(centre.x() - writerMarkerSize / 2, centre.y() - writerMarkerSize / 2, writerMarkerSize,
                      writerMarkerSize);
    painter.drawEllipse(disc);
    painter.setFont(summaryFont(7, true));
    painter.drawText(disc, Qt::AlignCenter, QString::number(number));
    painter.restore();
}

bool CommentSummary::write(PdfEngine& engine, const DocInfo& info, const QString& name,
                           const QMap<int, QList<AnnotInfo>>& comments, const Options& options,
                           const QString& path, QString* error,
                           const std::function<bool(int done, int total)>& proceed)
{
    const int pageCount = int(info.pageSizes.size());
    const QMap<int, QList<Thread>> threads = writerThreads(comments, pageCount);
    qsizetype total = 0;
    for (const QList<Thread>& list : threads) {
        total += list.size();
    }
    QList<int> pages;
    if (options.allPages && options.layout != CommentsOnly) {
        for (int page = 0; page < pageCount; ++page) {
            pages.append(page);
        }
    } else {
        pages = threads.keys();
    }

    // The file is ours rather than the writer's, so that a write that fails
    // on the way (a full disk) is seen, with its reason.
    SafeWriteDevice file(path);
    if (!file.begun().ok()) {
        if (error) {
            *error = writerUnwrittenBecause.arg(SafeWrite::errorText(file.begun().error));
        }
        return false;
    }
    QPdfWriter writer(&file);
    writer.setResolution(72);
    writer.setTitle(QStringLiteral("Summary of comments on %1").arg(name));
    writer.setCreator(QStringLiteral("Quorvale"));
    const QSizeF sheet = options.layout == ConnectorLines ? writerLandscape : writerPortrait;
    writer.setPageLayout(QPageLayout(QPageSize(sheet, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                     QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter painter;
    if (!painter.begin(&writer)) {
        if (error) {
            *error = writerUnwritten;
        }
        return false;
    }
    PageCursor cursor{&writer, &painter, sheet, writerMargin};
    const WriterRun run{engine, info, cursor};
    const double right = sheet.width() - writerMargin;
    cursor.drawBlock(QStringLiteral("Summary of comments on %1").arg(name), writerMargin, right,
                     summaryFont(15, true), writerGreen, true);
    cursor.drawBlock(QStringLiteral("%1 comment%2. Made by Quorvale on %3.")
                         .arg(total)
                         .arg(total == 1 ? QString() : QStringLiteral("s"),
                              QLocale::system().toString(QDate::currentDate(), QLocale::LongFormat)),
                     writerMargin, right, summaryFont(9, false), writerGrey, true);
    cursor.y += 10;
    if (pages.isEmpty()) {
        cursor.drawBlock(QStringLiteral("This document has no comments."), writerMargin, right,
                         summaryFont(11, false), Qt::black, true);
    }

    bool first = true;
    for (qsizetype at = 0; at < pages.size(); ++at) {
        if (proceed && !proceed(int(at), int(pages.size()))) {
            // Not finished, the device leaves no file.
            painter.end();
            if (error) {
                *error = QStringLiteral("Stopped.");
            }
            return false;
        }
        const int page = pages.at(at);
        const QList<Thread> ordered = displayOrder(options, threads.value(page));
        if (options.layout == CommentsOnly) {
            run.commentsOnly(page, ordered);
            continue;
        }
        if (!first) {
            cursor.newPage();
        }
        const double top = cursor.y;
        if (options.layout == SeparatePages) {
            run.separatePages(page, ordered, top);
        } else {
            run.connectorLines(page, ordered, top);
        }
        first = false;
    }

    const bool ended = painter.end();
    const int failed = ended ? file.finish() : 0;
    if (!ended || failed != 0) {
        if (error) {
            *error = failed != 0 ? writerUnwrittenBecause.arg(SafeWrite::errorText(failed)) : writerUnwritten;
        }
        return false;
    }
    return true;
}
