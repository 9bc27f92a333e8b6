#pragma once

#include <QRectF>
#include <QTransform>

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// What the content rewriter knows of a font: how a string splits into
// character codes, how wide each glyph is and how high and deep its box
// reaches. Built from the font dictionaries alone (never from a font program,
// never to Unicode), with fixed fallbacks, so that every font, however
// incomplete, can be measured. Also the readers of PDF arrays, names and
// numbers with fixed fallbacks that the redaction code shares.
namespace Redactor {

class ContentRewriter;

struct FontMetrics
{
    struct CodespaceRange
    {
        int bytes = 1;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
    };
    struct CidRange
    {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        qint64 firstCid = 0;
    };

    bool isType3 = false;
    bool composite = false; // Type 0
    bool vertical = false;
    // Widths in thousandths of text space (glyph units for Type 3), by code for
    // simple fonts and by CID for composite ones.
    std::map<qint64, double> widths;
    double missingWidth = 500;
    double defaultWidth = 1000;
    // Widths of the codes 32..126 of a simple font without /Widths: one of the
    // two shared tables of 95 entries, or none.
    const double* builtinWidths = nullptr;
    std::vector<CodespaceRange> codespaceRanges; // of an embedded CMap, in file order
    std::vector<CidRange> cidRanges;             // ranges first, then single codes
    bool identity = true;                        // codes are CIDs
    bool highBitTwoBytes = false;
    double ascent = 0.8;
    double descent = -0.2;
    double widthScale = 0.001;  // Type 3: text space per glyph unit across
    double heightScale = 0.001; // Type 3: text space per glyph unit upwards
};

// The metrics of the font resource name (with its slash) of the rewriter's
// resources, read once per rewriter and served from its cache after that. A
// name that leads nowhere gives the defaults: one byte per code, 500 wide,
// boxes from -0.2 to 0.8.
const FontMetrics& fontFor(ContentRewriter& rewriter, const std::string& name);
FontMetrics readFont(QPDFObjectHandle font);
void readFontDescriptor(QPDFObjectHandle descriptor, FontMetrics& metrics);
// Reads the code space and CID ranges of an embedded CMap; a stream that does
// not decode leaves metrics as it was.
void readCMap(QPDFObjectHandle cmap, FontMetrics& metrics);
// Reads a CID font's /W array: at most 400,000 items and 100,000 widths per
// entry, later entries replacing earlier ones.
void readCidWidths(QPDFObjectHandle w, std::map<qint64, double>& widths);
// The character codes of bytes in the font's encoding; the byte length of each
// goes to lengths.
std::vector<std::uint32_t> splitCodes(const FontMetrics& font, const std::string& bytes,
                                      std::vector<int>* lengths);
// The width of a code in thousandths of text space (glyph units for Type 3).
double codeWidth(const FontMetrics& font, std::uint32_t code);

// The standard Helvetica widths of the WinAnsi characters 32..126 (95 values),
// shared by the font fallbacks and the overlay text measure.
const double* helveticaWidths();
const double* timesWidths();

// [a b c d e f] of an array of more than five items (each a number, else 0);
// the identity otherwise.
QTransform matrixFromArray(QPDFObjectHandle array);
// The normalised rectangle of an array of more than three numbers (each a
// number, else 0); a null rectangle otherwise.
QRectF rectFromArray(QPDFObjectHandle array);
// A name with its slash; empty for anything else.
std::string nameOrEmpty(QPDFObjectHandle object);
// An integer or real as a double; fallback for anything else.
double numberOr(QPDFObjectHandle object, double fallback);
// The stream's data decoded to level; throws what qpdf throws.
std::string streamData(QPDFObjectHandle stream, qpdf_stream_decode_level_e level);

} // namespace Redactor
