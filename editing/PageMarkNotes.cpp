// PageMarkNotes: names, starting settings and notes of the page-mark commands.
#include "PageMarkNotes.h"

namespace {

// The longest part of the drawn-as-shapes lines that an explanation quotes.
constexpr int notesMissingChars = 120;

} // namespace

// The sentence starts with a space because appliedNote adds it straight after its own; an empty
// list gives an empty string, so that note stays as it was.
QString PageMarkNotes::cutOffNote(const QList<int>& pages)
{
    if (pages.isEmpty()) {
        return {};
    }
    QStringList numbers;
    for (int page : pages) {
        // Widened to 64 bits before the 1 is added, so that the largest int can't overflow; page 2
        // is shown as "3".
        numbers.append(QString::number(qint64(page) + 1));
    }
    return pages.size() == 1
               ? QStringLiteral(" Page %1 is too small to hold its number, which runs off the page.").arg(numbers.first())
               : QStringLiteral(" Pages %1 are too small to hold their numbers, which run off the pages.")
                     .arg(numbers.join(QStringLiteral(", ")));
}

QString PageMarkNotes::noun(PageMarks::Kind kind)
{
    switch (kind) {
    case PageMarks::Watermark:
    case PageMarks::Background:
        return PageMarks::kindName(kind).toLower();
    case PageMarks::Bates:
        return QStringLiteral("Bates numbers");
    // Takes the header and footer kind, and with it any value that has no case of its own.
    default:
        return QStringLiteral("header & footer");
    }
}

QString PageMarkNotes::titleWord(PageMarks::Kind kind)
{
    switch (kind) {
    case PageMarks::Watermark:
        return QStringLiteral("Watermark");
    case PageMarks::Background:
        return QStringLiteral("Background");
    case PageMarks::Bates:
        return QStringLiteral("Bates Numbering");
    default:
        return QStringLiteral("Header & Footer");
    }
}

PageMarks::Options PageMarkNotes::startingOptions(PageMarks::Kind kind)
{
    PageMarks::Options options;
    options.kind = kind;
    switch (kind) {
    case PageMarks::Watermark:
        options.text = QStringLiteral("DRAFT");
        options.size = 72.0;
        options.color = QColor(192, 57, 43);
        options.opacity = 0.35;
        break;
    case PageMarks::Background:
        options.opacity = 1.0;
        // Scale counts in percent, so 100 is full size, while opacity is a fraction of 1.
        options.scale = 100.0;
        break;
    case PageMarks::Bates:
        options.size = 9.0;
        break;
    default:
        // Index 1 is the centred footer. The <<page>> and <<pages>> marks are stored as they
        // stand; nothing in this function fills them in.
        options.footers[1] = QStringLiteral("Page <<page>> of <<pages>>");
        break;
    }
    return options;
}

QString PageMarkNotes::applyText(PageMarks::Kind kind, bool update)
{
    return (update ? QStringLiteral("Update ") : QStringLiteral("Add ")) + noun(kind);
}

QString PageMarkNotes::removeText(PageMarks::Kind kind)
{
    return QStringLiteral("Remove ") + noun(kind);
}

QString PageMarkNotes::appliedNote(const QString& applyText, const PageMarks::Options& options,
                                   const PageMarks::Result& result)
{
    QString note = QStringLiteral("%1: %2 page%3.")
                       .arg(applyText, QString::number(result.pages),
                            result.pages == 1 ? QString() : QStringLiteral("s"));
    if (options.kind == PageMarks::Bates) {
        // nextNumber is the one after the last number used, hence the 1 taken off: a start of 5
        // over three pages leaves 8, so the range reads 5 to 7. Both texts go through one arg
        // call, so a "%2" inside the first isn't taken for a place to fill.
        note += QStringLiteral(" %1 to %2.")
                    .arg(PageMarks::batesText(options, options.batesStart),
                         PageMarks::batesText(options, result.nextNumber - 1));
        note += cutOffNote(result.runsOff);
    }
    return note;
}

QString PageMarkNotes::missingExplanation(const QString& font, const QStringList& missing)
{
    QString lines = missing.join(QStringLiteral(", "));
    if (lines.size() > notesMissingChars) {
        // Never half of a character that takes two code units.
        const bool split = lines.at(notesMissingChars - 1).isHighSurrogate();
        // Sizes count UTF-16 code units. When the unit at index 119 is the first half of a pair,
        // its second half at index 120 would be cut off, so 119 units stay instead of 120. A text
        // of exactly 120 units isn't cut.
        lines.truncate(split ? notesMissingChars - 1 : notesMissingChars);
    }
    return QStringLiteral("Some of the text has letters the standard PDF font %1 doesn't have (%2). Quorvale drew "
                          "that text as shapes using the matching installed font instead, so it looks right but "
                          "can't be searched or copied.")
        .arg(font, lines);
}
