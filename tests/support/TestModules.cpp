/*
 * Hands the module folder that BuildTree names to the feature library.
 */
#include "TestModules.h"

#include "BuildTree.h"
#include "program/FeatureLibrary.h"

void TestModules::useBuildModules()
{
    FeatureLibrary::setModuleFolder(BuildTree::modules());
}
