#pragma once
// The version the programs report: "1.0", or "1.0 (commit 0123456789ab)" when
// built from a git checkout.

namespace vantrel {

const char* ProgramVersion();

// Prints "<program> <version>" and a newline on stdout, as --version does.
void PrintProgramVersion(const char* program);

} // namespace vantrel
