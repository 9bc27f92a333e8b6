// The version text of the program, which signatures carry as well.
#include "program/AppVersion.h"

namespace {
const QLatin1String appVersionNumber("0.9.10");
const QLatin1String appReleaseLabel("Beta");
} // namespace

QString AppVersion::appVersionText()
{
    if (appReleaseLabel.isEmpty()) {
        return appVersionNumber;
    }
    return appVersionNumber + QLatin1Char(' ') + appReleaseLabel;
}
