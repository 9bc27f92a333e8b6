// Page-mark settings as the program reads them back: the JSON that a
// document's mark stores in /QuorvaleMarkSettings, or that the settings keep
// as presets, read into options and drawn on a two-page document; then the
// marked document's kinds listed, its stored settings read back and its
// marks removed, as editing a document's marks does.
// Covers: engine/marks/PageMarks_options.cpp engine/marks/PageMarks_store.cpp engine/marks/PageMarks_apply.cpp engine/marks/PageMarks_text.cpp
#include "FuzzEngine.h"
#include "FuzzSupport.h"

#include "marks/PageMarks.h"

#include <QJsonDocument>

namespace {

// Two pages, the second turned and with a crop box.
const QByteArray marksDocument = QByteArrayLiteral(
    "%PDF-1.7\n"
    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Contents 5 0 R >> endobj\n"
    "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /CropBox [10 10 190 290] /Rotate 90 >> endobj\n"
    "5 0 obj << /Length 24 >> stream\n"
    "BT /F1 12 Tf (x) Tj ET q\n"
    "endstream endobj\n"
    "trailer << /Root 1 0 R /Size 6 >>\n"
    "%%EOF\n");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzEngine::application();
    const QJsonDocument json = QJsonDocument::fromJson(FuzzSupport::bytes(data, size));
    const PageMarks::Options options = PageMarks::Options::fromJson(json.object());
    PageMarks::batesText(options, options.batesStart);
    const PageMarks::Result marked =
        PageMarks::apply(marksDocument, {}, options, QStringLiteral("marked.pdf"));
    if (marked.pdf.isEmpty()) {
        return 0;
    }
    for (PageMarks::Kind kind : PageMarks::listKinds(marked.pdf, {})) {
        PageMarks::Options read;
        PageMarks::readOptions(marked.pdf, {}, kind, &read);
        read.toJson();
        QString error;
        PageMarks::removeMarks(marked.pdf, {}, kind, &error);
    }
    return 0;
}
