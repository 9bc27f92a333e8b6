#pragma once

#include "forms/FieldDef.h"

#include <QVariantMap>

// Field definitions as the tests compare them.
namespace TestFieldDef {

// Every member of the definition by its name.
QVariantMap members(const FieldDef& def);

// Fails the running test, naming the first member of expected whose value
// the definition does not have; members not in expected are not compared.
void compareMembers(const FieldDef& def, const QVariantMap& expected);

} // namespace TestFieldDef
