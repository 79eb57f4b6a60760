/*
 * Builds the version text once: the version alone, or with the commit appended when the commit
 * macro is a nonempty string literal, since sizeof counts its terminating zero.
 */
#include "programversion.h"

#include "versioninfo.h"

#include <cstdio>

namespace vantrel {

const char* ProgramVersion() {
    static const char* const text = sizeof(VANTREL_GIT_COMMIT) > 1 ? VANTREL_VERSION
                                        " (commit " VANTREL_GIT_COMMIT ")"
                                                                   : VANTREL_VERSION;
    return text;
}

void PrintProgramVersion(const char* program) {
    std::printf("%s %s\n", program, ProgramVersion());
}

} // namespace vantrel
