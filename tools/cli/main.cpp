// vantrel-cli: command-line access to recordings and the program's parts.
// Usage: vantrel-cli VERB [ARGS...]

#include "programversion.h"
#include "verbs.h"

#include <cstdio>
#include <cstring>

namespace {

// A row of kVerbs: main matches name against the first argument, PrintUsage prints usage after
// "vantrel-cli", and run receives the remaining arguments and returns the exit status.
struct Verb {
    const char* name;
    const char* usage;
    int (*run)(const CliArgs&);
};

// One entry per verb. Qt verbs go inside the VANTREL_CLI_GUI block.
const Verb kVerbs[] = {
    {"info", "info FILE [--rows FROM COUNT] [--fahrenheit]", CmdInfo},
    {"record", kRecordUsage, CmdRecord},
    {"export",
     "export FILE OUT.xls|OUT.xlsx|OUT.csv [--from \"Y-M-D h:m:s\"] [--to \"Y-M-D h:m:s\"] [--step "
     "N] "
     "[--fahrenheit]",
     CmdExport},
    {"push", "push FILE.tda --db CONNINFO [--host NAME]", CmdPush},
    {"pull", "pull --db CONNINFO --run ID --out FILE.tda", CmdPull},
    {"runs", "runs --db CONNINFO", CmdRuns},
    {"stats",
     "stats FILE [--from \"Y-M-D h:m:s\"] [--to \"Y-M-D h:m:s\"] [--fahrenheit] [--all] "
     "[--csv OUT.csv]",
     CmdStats},
#ifdef VANTREL_CLI_GUI
    {"print", "print FILE OUT.pdf [--fahrenheit] [--extremes]", CmdPrint},
    {"render", "render FILE OUT.png [--size WxH] [--readout X] [--fahrenheit] [--extremes]",
     CmdRender},
#endif
};

// One synopsis line per verb ("Usage:", then "or:"): the manual page and the
// shell completion are read from this text.
void PrintUsage(FILE* out) {
    // The first synopsis line is led by "Usage:" and every later one by "or:", each right-aligned
    // in six columns so the verb texts line up.
    const char* lead = "Usage:";
    for (const Verb& v : kVerbs) {
        std::fprintf(out, "%6s vantrel-cli %s\n", lead, v.usage);
        lead = "or:";
    }
    // After the loop lead is "or:", so the help and version line continues the list of
    // alternatives.
    std::fprintf(out,
                 "%6s vantrel-cli --help | --version\n\n"
                 "Reads, records, renders, prints and exports Vantrel recordings (.tda files)\n"
                 "without a window. A failure gives a non-zero exit status and one line on\n"
                 "standard error.\n\n"
                 "Options:\n  -h, --help     this text\n  --version      the version\n",
                 lead);
}

} // namespace

// Exit status is 2 for a missing or unknown verb, 0 for help or version, and otherwise whatever
// the verb returns.
int main(int argc, char** argv) {
    if (argc < 2) {
        PrintUsage(stderr);
        return 2;
    }
    // Help and version are recognised only as the first argument; anywhere after a verb they reach
    // the verb as ordinary arguments.
    if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") ||
        !std::strcmp(argv[1], "help")) {
        PrintUsage(stdout);
        return 0;
    }
    if (!std::strcmp(argv[1], "--version")) {
        vantrel::PrintProgramVersion("vantrel-cli");
        return 0;
    }
    CliArgs a;
    a.verb = argv[1];
    // The verb sees only what follows it: "vantrel-cli runs --db X" gives args {"--db", "X"}.
    a.args.assign(argv + 2, argv + argc);
    // The first entry whose name matches wins. Without VANTREL_CLI_GUI, print and render are not
    // in the table and fall through to the unknown-verb message.
    for (const Verb& v : kVerbs)
        if (a.verb == v.name)
            return v.run(a);
    std::fprintf(stderr, "vantrel-cli: unknown verb '%s'\n", argv[1]);
    PrintUsage(stderr);
    return 2;
}
