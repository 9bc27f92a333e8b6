// The update feed's two files as the checker reads them, through the crypto
// module the program opens: the release list, signed here with a throwaway key
// so that its content is read, and the signature file beside a fixed list, so
// that its envelope is read. A list that passes must name a plain archive
// name, a size in range and a 64-character digest.
// Covers: system/Update.cpp
#include "FuzzSupport.h"

#include "UpdateFixtures.h"
#include "system/Update.h"

#include <cstdio>
#include <cstdlib>

namespace {

const QByteArray feedSeed(32, '\x5a');
const QList<QByteArray> feedKeys{UpdateFixtures::publicKey(feedSeed)};
// Signed by the same key in the seed corpus's signature files.
const QByteArray feedList = "{\"app\":\"quorvale\",\"files\":[{\"name\":\"Quorvale-1.0.zip\",\"sha256\":"
                            "\"0000000000000000000000000000000000000000000000000000000000000000\",\"size\":1000}],"
                            "\"format\":\"vantu-release-1\",\"version\":\"1.0\"}";

void feedCheck(const QByteArray& list, const QByteArray& signatureFile)
{
    Update::Release release;
    QString error;
    if (!Update::verifyManifest(list, signatureFile, feedKeys, &release, &error)) {
        return;
    }
    const bool plainName = release.file.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive) &&
                           !release.file.contains(QLatin1Char('/')) && !release.file.contains(QLatin1String(".."));
    if (!plainName || release.size < 1 || release.size > Update::maxReleaseBytes || release.sha256.size() != 64 ||
        release.version.isEmpty()) {
        std::fprintf(stderr, "a list passed with the archive \"%s\", size %lld, digest \"%s\"\n",
                     qPrintable(release.file), static_cast<long long>(release.size), release.sha256.constData());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes = FuzzSupport::bytes(data, size);
    feedCheck(bytes, UpdateFixtures::signatureFile(feedSeed, bytes));
    feedCheck(feedList, bytes);
    return 0;
}
