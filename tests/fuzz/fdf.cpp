// The FDF reader and the import that turns its records into the specs of
// comments to add, then the same comments written out and read again.
// Covers: engine/annotations/FdfParser.cpp engine/annotations/CommentFiles_fdf.cpp
#include "FuzzComments.h"
#include "FuzzSupport.h"

#include "annotations/CommentFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = FuzzSupport::bytes(data, size);
    QString error;
    const QList<CommentFiles::ImportRecord> records = CommentFiles::readFdf(file, &error);
    FuzzComments::importAndWriteBack(records, false, size % 2 == 1);
    return 0;
}
