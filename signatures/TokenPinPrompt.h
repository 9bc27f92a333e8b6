#pragma once

// The PIN prompt of smart cards and tokens: a password dialog of the program,
// on the GUI thread, asked when an ID on a token that needs its PIN is
// opened without one.
namespace TokenPinPrompt {

// Makes it the certificate stores' PIN prompt. The program entry calls it
// once.
void install();

} // namespace TokenPinPrompt
