// The barcode module: BarcodeModule's encoder on ZXing's writers. Built as a
// module of its own, opened by the program on first use.
#include "BarcodeModule.h"

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <exception>
#include <string>

namespace {

// Keeps no state between calls: each encode builds its own writer, so calls on different threads
// share nothing.
class ZXingEncoder : public BarcodeModule::Module
{
public:
    QList<QByteArray> encode(BarcodeModule::Format format, const QByteArray& text, bool utf8,
                             QString* problem) override
    {
        // Any format other than the two tested comes out as a QR code.
        ZXing::MultiFormatWriter writer(format == BarcodeModule::Format::Pdf417       ? ZXing::BarcodeFormat::PDF417
                                        : format == BarcodeModule::Format::DataMatrix ? ZXing::BarcodeFormat::DataMatrix
                                                                                      : ZXing::BarcodeFormat::QRCode);
        if (utf8) {
            writer.setEncoding(ZXing::CharacterSet::UTF8);
        }
        writer.setMargin(0);
        QList<QByteArray> rows;
        try {
            // Asking for 0 by 0 leaves the symbol at its natural size, so one bit stands for one
            // module.
            const ZXing::BitMatrix bits = writer.encode(text.toStdString(), 0, 0);
            for (int y = 0; y < bits.height(); ++y) {
                QByteArray row(bits.width(), '\0');
                for (int x = 0; x < bits.width(); ++x) {
                    // The bytes are the numbers 1 and 0, not the characters.
                    row[x] = bits.get(x, y) ? 1 : 0;
                }
                rows.append(row);
            }
        } catch (const std::exception& e) {
            *problem = QString::fromUtf8(e.what());
            return {};
        }
        return rows;
    }
};

} // namespace

// C linkage keeps the symbol name unmangled, so it can be looked up by name.
extern "C" Q_DECL_EXPORT BarcodeModule::Module* quorvale_barcode_module()
{
    // Built on the first call and owned here, so callers must not delete it.
    static ZXingEncoder encoder;
    return &encoder;
}
