/*
 * Sets up the Qt application object that the print and render verbs need, switching to the
 * offscreen platform when no display is known. It also loads the first window of a recording and
 * turns each load failure into one line on stderr.
 */
#include "guiverbs.h"

#include "curveparameters.h"

#include <cstdio>
#include <cstdlib>

std::unique_ptr<QGuiApplication> MakeHeadlessApp() {
    // The platform is forced only when QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY are all unset,
    // so a platform the user set is kept.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") &&
        !std::getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // These are static because QGuiApplication keeps the argc reference and the argv array, which
    // must stay valid for the application's whole life.
    static int argc = 1;
    static char name[] = "vantrel-cli";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

std::unique_ptr<CTrendWindow> LoadFirstWindow(const char* verb, const std::string& path) {
    auto window = std::make_unique<CTrendWindow>();
    switch (window->FirstLoad(path, MakeEmptyChannelNameTable())) {
    case CTrendWindow::LoadResult::Loaded:
        return window;
    case CTrendWindow::LoadResult::CannotOpen:
        std::fprintf(stderr,
                     "vantrel-cli %s: cannot open '%s' for reading and writing as a recording\n",
                     verb, path.c_str());
        return nullptr;
    case CTrendWindow::LoadResult::Refused:
        std::fprintf(stderr, "vantrel-cli %s: '%s' is refused (integrity sum or sample interval)\n",
                     verb, path.c_str());
        return nullptr;
    }
    // Reached only for a LoadResult value that none of the three cases handles.
    return nullptr;
}
