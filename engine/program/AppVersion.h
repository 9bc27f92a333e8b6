#pragma once

#include <QString>

namespace AppVersion {

// The version text shown to users (About, update prompts, signatures): the
// version number, and the release label after a blank when there is one.
QString appVersionText();

} // namespace AppVersion
