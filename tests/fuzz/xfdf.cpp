// The XFDF reader with its checks of the XML, the recognition of a comment
// file's kind, and the import of its records as comments to add; then the
// same comments written out and read again.
// Covers: engine/annotations/CommentFiles_xfdf.cpp
#include "FuzzComments.h"
#include "FuzzSupport.h"

#include "annotations/CommentFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray file = FuzzSupport::bytes(data, size);
    CommentFiles::isXfdf(file);
    QString error;
    const QList<CommentFiles::ImportRecord> records = CommentFiles::readXfdf(file, &error);
    FuzzComments::importAndWriteBack(records, true, size % 2 == 1);
    return 0;
}
