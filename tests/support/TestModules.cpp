#include "TestModules.h"

#include "program/FeatureLibrary.h"

void TestModules::useBuildModules()
{
    FeatureLibrary::setModuleFolder(QStringLiteral(QUORVALE_BUILD_MODULES));
}
