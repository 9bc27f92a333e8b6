#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// What an in-place text edit did about fonts, for the caller to explain to the
// user. A plain value; the engine writes it at the end of the edit's job.
struct TextEditReport
{
    // The block's font as a readable name ("Times New Roman Bold"), or the
    // installed font's name when that is the same name spelt differently.
    QString originalFont;
    // The font the new text is set in: originalFont when the document's font
    // stays, else the installed font's name or the standard font's name.
    QString usedFont;
    bool fontChanged = false;   // the document's font cannot show every letter
    QString missingLetters;     // the letters it lacks, as base letters
    QString fontSource;         // the sentence saying why the document's font was not used
    qint64 addedBytes = 0;      // size of a font file this edit embedded whole
    bool alreadyEmbedded = false; // an earlier whole copy of the chosen font was reused
    bool subsetOnSave = false;  // the document is not signed: saving cuts the font down
    QStringList skipped;        // one sentence per installed font refused for its licence
    bool overlap = false;       // a line added or moved down runs into other visible text
    bool offPage = false;       // a line added or moved down runs past the page's edge
};

Q_DECLARE_METATYPE(TextEditReport)
