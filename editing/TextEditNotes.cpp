/*
 * Turns the engine's report on a retyped paragraph into a short note and, where there is more to
 * tell, the title and text of a message box. explain makes the choice: an edit that kept its font
 * and fits gets a brief note, a font change gets the text of fontChangeMessage, and otherwise the
 * lack of room is described. The room and size helpers answer with an empty string when they have
 * nothing to say, and their callers branch on that.
 */
#include "TextEditNotes.h"

#include <QStringList>

namespace TextEditNotes {

namespace {

// Where installed fonts come from, as users know it.
const QString textEditFontPlace = QStringLiteral("the installed fonts");
const QString textEditOverlap = QStringLiteral("The paragraph is now longer and runs into the text below it.");
const QString textEditOffPage = QStringLiteral("The paragraph is now longer and runs off the page.");
const QString textEditBoth =
    QStringLiteral("The paragraph is now longer: it runs into the text below it and off the page.");

// What the edit did to the room around the paragraph; empty when it fits.
QString textEditRoom(const TextEditReport& report)
{
    // Tested first, because the overlap test below would match as well and the news about the page
    // edge would be lost.
    if (report.overlap && report.offPage) {
        return textEditBoth;
    }
    return report.overlap ? textEditOverlap : report.offPage ? textEditOffPage : QString();
}

// What the font adds to the file; empty when nothing is embedded (a
// standard font).
QString textEditSizeClause(const TextEditReport& report)
{
    // Must come before the byte count: fontChangeMessage reads an empty clause as a standard font,
    // so a font embedded earlier that adds 0 bytes still needs words here.
    if (report.alreadyEmbedded) {
        return QStringLiteral("an earlier edit already embedded it, so nothing more is added to the file");
    }
    if (report.addedBytes <= 0) {
        return {};
    }
    if (report.subsetOnSave) {
        return QStringLiteral("when you save, only the letters the document uses are kept, so the file grows only "
                              "a little");
    }
    // Bytes over 1024 times 1024, to one decimal: 2621440 gives "2.5".
    return QStringLiteral("about %1 MB is added to the file (a signed file keeps the whole font)")
        .arg(QString::number(double(report.addedBytes) / 1048576.0, 'f', 1));
}

QString textEditLetters(const QString& missing)
{
    QStringList letters;
    for (qsizetype i = 0; i < missing.size(); ++i) {
        // A letter outside the basic plane is one letter in two halves.
        const qsizetype length = missing.at(i).isHighSurrogate() && i + 1 < missing.size() ? 2 : 1;
        letters.append(missing.mid(i, length));
        // Steps over the second half of a pair; the loop's own step covers the first unit. A high
        // half at the very end counts as one letter.
        i += length - 1;
    }
    return letters.join(QLatin1Char(' '));
}

} // namespace

QString fontChangeMessage(const TextEditReport& report)
{
    const QString size = textEditSizeClause(report);
    QString message;
    if (size.isEmpty()) {
        message = QStringLiteral("The edited text is in %1 instead of %2 (%3). %1 is a standard PDF font, so it "
                                 "isn't embedded.")
                      .arg(report.usedFont, report.originalFont, report.fontSource);
    } else {
        const QString letters = textEditLetters(report.missingLetters);
        if (report.usedFont.compare(report.originalFont, Qt::CaseInsensitive) == 0) {
            // The place numbers follow the argument list, not the sentence: %4, where the font
            // comes from, is read before %3 and %2.
            message = QStringLiteral("The edited text uses the whole %1 font from %4 instead of the copy in this "
                                     "document, which only has the letters the document already used (it lacks "
                                     "%2). It looks the same; %3.")
                          .arg(report.usedFont, letters, size, textEditFontPlace);
        } else {
            message = QStringLiteral("The edited text is in %1 instead of %2, because %2 can't show %3. %1 comes "
                                     "from %5; %4.")
                          .arg(report.usedFont, report.originalFont, letters, size, textEditFontPlace);
        }
    }
    if (!report.skipped.isEmpty()) {
        message += QStringLiteral(" Skipped %1.").arg(report.skipped.join(QLatin1String("; ")));
    }
    if (!textEditRoom(report).isEmpty()) {
        message += QLatin1Char(' ') + textEditRoom(report);
    }
    return message;
}

Explanation explain(const TextEditReport& report, bool testMode)
{
    Explanation out;
    const QString room = textEditRoom(report);
    if (!report.fontChanged && room.isEmpty()) {
        out.note = QStringLiteral("Text edited (in %1).").arg(report.usedFont);
        out.msecs = 3000;
        return out;
    }
    // Without a font change room can't be empty here, as the return above took that case, so the
    // advice has a sentence to follow.
    const QString message = report.fontChanged ? fontChangeMessage(report)
                                               : room + QStringLiteral(" Shorten it, or undo the edit.");
    if (testMode) {
        // "OVERLAP: " also heads an edit that only runs off the page. boxText stays empty, so no
        // box is shown.
        out.note = (report.fontChanged ? QStringLiteral("FONT FALLBACK: ") : QStringLiteral("OVERLAP: ")) + message;
        out.msecs = 2500;
        return out;
    }
    // The note names one thing: a font change before an overlap, an overlap before running off the
    // page. The box text carries the rest.
    out.note = report.fontChanged ? QStringLiteral("Font changed: see the message.")
                                  : report.overlap ? QStringLiteral("Text edited: it runs into the text below.")
                                                   : QStringLiteral("Text edited: it runs off the page.");
    out.msecs = 4000;
    out.boxTitle = report.fontChanged ? QStringLiteral("Edit text: a different font") : QStringLiteral("Edit text");
    out.boxText = message;
    return out;
}

} // namespace TextEditNotes
