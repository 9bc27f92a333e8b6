#pragma once

#include "OfficeWriter.h"

#include <QByteArray>
#include <QString>

#include <QtGlobal>

// The PowerPoint writer: every page becomes one slide, the page drawn without
// its text as one picture under an editable text box per text block, at the
// block's place, in its font, size, colour, alignment, direction and line
// spacing. The first page fixes the slide size; other pages are scaled to fit
// and centred. Each slide's media, part and relationships go into the package
// as its page is added, so nothing of a slide stays in memory; finish adds the
// presentation's own parts and closes the package.
class PptxWriter : public OfficeExport::Writer
{
public:
    PptxWriter() = default;

    // Adds one slide. False when an entry of the package fails (zip.error
    // says which); a failed picture entry means the slide is not written.
    bool addPage(const OfficeExport::Page& page) override;
    // Writes the presentation-level parts and closes the package. False with
    // errorText "There were no pages to export." when no slide was added
    // (nothing is written then), or when an entry or the close fails.
    bool finish() override;

    qint64 slideCx = 0; // EMU, fixed by the first page
    qint64 slideCy = 0;
    int slideCount = 0; // while a page is added: the number of its slide

private:
    // Where a page lands on the slide: scale and offset in EMU.
    struct Fit
    {
        double scale = 1;
        double offX = 0;
        double offY = 0;
        qint64 x(double points) const;
        qint64 y(double points) const;
        qint64 length(double points) const;
    };

    QString textBox(const TextBlock& block, const Fit& fit, int id);
};

namespace OfficeExport {

// The namespace declarations of the presentation parts (DrawingML,
// relationships, PresentationML), separated by single spaces.
QString presentationNamespaces();

// The presentation's theme part, with its declaration.
QString themePart();

} // namespace OfficeExport
