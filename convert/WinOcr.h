#pragma once

#include "content/OcrWordBox.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Text recognition through Tesseract: the recognition languages installed in
// its data folder, the default one for the user, and the words of one
// picture with their boxes. The system's only contact with the recogniser;
// nothing leaves the machine.
//
// The data folder is TESSDATA_PREFIX when set, else Debian's. Languages are
// named by BCP 47 tags ("en", "de", "zh-Hans"), made from Tesseract's model
// names ("eng", "deu", "chi_sim"); a model name that has no such tag is used
// as it is. The orientation and equation models are no languages.
//
// Any number of threads may call at once. Each thread keeps one recogniser
// per language once it has used it, until the thread ends; recognize blocks
// its thread for the whole recognition, so the system calls it from job
// threads only.
namespace WinOcr {

struct Result
{
    // One list per line of text, top to bottom as Tesseract reads them; the
    // words of a line in reading order, boxes in pixels of the picture given
    // to recognize. Blank words and lines without words are left out.
    QList<QList<OcrWordBox>> lines;
    // Whether the text's slant could be told, and by how many degrees it is
    // turned: positive when turned clockwise as seen, the sense in which
    // PdfEngine::deskewPage turns it back. 0 while hasAngle is false.
    bool hasAngle = false;
    double textAngle = 0;
    QString language; // the tag of the language that did the work
};

// Pictures larger than this on either side are scaled down to fit before
// recognition; the boxes are scaled back up.
inline constexpr int maxImageDimension = 10000;

// The installed languages' tags, in the order of their model names; empty
// when none is installed.
QStringList languages();

// The first of the user's interface languages (QLocale::system) that is
// installed, else the first installed one, else empty.
QString defaultLanguage();

// Recognises the words of image in language (a tag; empty, unknown or not
// installed: defaultLanguage). The picture's resolution, when it has one set,
// guides the recogniser. True with *out filled on success, also when there
// are no words; false with the sentence in *error (when error is not null).
// *out is reset first, so it never holds an earlier call's values.
bool recognize(const QImage& image, const QString& language, Result* out, QString* error);

} // namespace WinOcr
