// A PKCS #11 module whose C_GetSlotList never returns, as a card reader's
// driver that hangs: the tests register it and check that nothing but its
// own listing waits for it. Everything else it offers answers at once.
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <unistd.h>

namespace {

CK_RV hangInitialize(void*)
{
    return CKR_OK;
}

CK_RV hangFinalize(void*)
{
    return CKR_OK;
}

CK_RV hangGetInfo(CK_INFO* info)
{
    std::memset(info, 0, sizeof *info);
    info->cryptokiVersion.major = 2;
    info->cryptokiVersion.minor = 20;
    std::memset(info->manufacturerID, ' ', sizeof info->manufacturerID);
    std::memset(info->libraryDescription, ' ', sizeof info->libraryDescription);
    return CKR_OK;
}

CK_RV hangGetSlotList(unsigned char, CK_SLOT_ID*, unsigned long*)
{
    for (;;) {
        pause();
    }
}

CK_FUNCTION_LIST hangFunctions = [] {
    CK_FUNCTION_LIST functions{};
    functions.version.major = 2;
    functions.version.minor = 20;
    functions.C_Initialize = hangInitialize;
    functions.C_Finalize = hangFinalize;
    functions.C_GetInfo = hangGetInfo;
    functions.C_GetSlotList = hangGetSlotList;
    return functions;
}();

} // namespace

extern "C" __attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST** list)
{
    *list = &hangFunctions;
    return CKR_OK;
}
