#pragma once

// The program's own modules in test programs, which lie elsewhere than the
// program: the module loader is pointed at the build tree's modules.
namespace TestModules {

// Before anything opens a module.
void useBuildModules();

} // namespace TestModules
