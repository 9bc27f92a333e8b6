// The program's own modules, each opened the first time its feature asks for
// it (FeatureModule), from the program's module folder.
#include "program/FeatureLibrary.h"

#include "program/App.h"
#include "program/AppData.h"
#include "save/SafeWrite.h"

#include "modules/BarcodeModule.h"
#include "modules/CertStoreModule.h"
#include "modules/CryptoModule.h"
#include "modules/NetworkModule.h"
#include "modules/QpdfModule.h"
#include "modules/SpeechModule.h"

#include <atomic>

NetworkModule::Module* NetworkModule::module(QString* error)
{
    // The first call makes this object while other threads calling at the same time wait. A failed
    // load is kept as well: later calls report the same failure and don't try again, so a package
    // installed meanwhile counts from the next start of the program.
    static const FeatureModule<Module> network(QStringLiteral("Connecting to the internet"), FeatureLibrary::moduleFolder(),
                                               "libquorvale-network.so", "quorvale_network_module",
                                               QStringLiteral("libqt6network6"));
    return network.get(error);
}

SpeechModule::Module* SpeechModule::module(QString* error)
{
    static const FeatureModule<Module> speech(QStringLiteral("Read Aloud"), FeatureLibrary::moduleFolder(),
                                              "libquorvale-speech.so", "quorvale_speech_module",
                                              QStringLiteral("libqt6texttospeech6"));
    return speech.get(error);
}

BarcodeModule::Module* BarcodeModule::module(QString* error)
{
    static const FeatureModule<Module> barcodes(QStringLiteral("Drawing barcodes"), FeatureLibrary::moduleFolder(),
                                                "libquorvale-barcodes.so", "quorvale_barcode_module",
                                                QStringLiteral("libzxing2"));
    return barcodes.get(error);
}

CryptoModule::Module* CryptoModule::module(QString* error)
{
    static const FeatureModule<Module> crypto(QStringLiteral("Handling certificates and signatures"),
                                              FeatureLibrary::moduleFolder(), "libquorvale-crypto.so",
                                              "quorvale_crypto_module", QStringLiteral("libssl3"));
    // The module works with the program's own data folder, logs, test mode,
    // writes and network from its first call on.
    static Module* const hosted = [] {
        // No error is asked for here, because this runs once, for whichever caller comes first;
        // each caller gets its own sentence from the return below.
        Module* loaded = crypto.get(nullptr);
        if (loaded) {
            // Functions are handed over, not their results, so passing the two module functions
            // opens neither the network nor the certificate store module. The order must be the
            // one Host expects.
            loaded->setHost(Host{&AppData::appendLog, &AppData::subfolder, &App::testMode, &SafeWrite::writeNewFile,
                                 &SafeWrite::readFile, &NetworkModule::module, &CertStoreModule::module,
                                 &CertStoreModule::askPin});
        }
        return loaded;
    }();
    // When loading failed, hosted stays null, and get() is asked again only to fill this caller's
    // error; it doesn't load anything anew.
    return hosted ? hosted : crypto.get(error);
}

QpdfModule::Module* QpdfModule::module(QString* error)
{
    static const FeatureModule<Module> qpdf(QStringLiteral("Reading the document with qpdf"),
                                            FeatureLibrary::moduleFolder(), "libquorvale-qpdf.so",
                                            "quorvale_qpdf_module", QStringLiteral("libqpdf29"));
    // The module's logs go where the program's go from its first call on.
    static Module* const told = [] {
        Module* loaded = qpdf.get(nullptr);
        // The value is passed once, unlike the function the crypto module gets: App::setTestMode
        // must have run before the first call here, as a later change isn't passed on.
        if (loaded) {
            loaded->setTestMode(App::testMode());
        }
        return loaded;
    }();
    // As in CryptoModule::module, the second get() is there for the error sentence of a failed
    // load.
    return told ? told : qpdf.get(error);
}

CertStoreModule::Module* CertStoreModule::module(QString* error)
{
    static const FeatureModule<Module> stores(QStringLiteral("Reading your certificate database and tokens"),
                                              FeatureLibrary::moduleFolder(), "libquorvale-certstore.so",
                                              "quorvale_certstore_module", QStringLiteral("libnss3"));
    return stores.get(error);
}

namespace {

// Atomic so that one thread may set the prompt while another asks for a PIN; null until
// setPinPrompt is called.
std::atomic<CertStoreModule::PinPrompt> programPinPrompt{nullptr};

} // namespace

void CertStoreModule::setPinPrompt(PinPrompt prompt)
{
    programPinPrompt = prompt;
}

bool CertStoreModule::askPin(const QString& tokenName, const QString& note, QString* pin)
{
    // Read once into a local, so that the test and the call use the same pointer even when
    // setPinPrompt changes it in between. Without a prompt the answer is false and pin is left as
    // it was.
    const PinPrompt prompt = programPinPrompt;
    return prompt && prompt(tokenName, note, pin);
}
