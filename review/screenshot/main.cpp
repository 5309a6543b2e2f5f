// screenshot: pictures of transmittertool's and the station's windows for review, and of the
// whole screen for a program run under a virtual X server. One table of
// targets gives both the dispatch and the usage text.
#include "platform/ui/QtPlatformHooks.h"
#include "review/screenshot/Shots.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

namespace {

struct Target {
    const char* name;
    const char* output;
    const char* help;
    int (*take)(const QString& output);
};

constexpr Target targets[] = {
    {"screen", "PNG", "the whole screen", &shots::grabScreen},
    {"dialogs", "FOLDER", "COM port dialog, its port list, progress dialog", &shots::dialogs},
    {"processdata", "PNG", "main window on Process Data, continuous update running", &shots::processData},
    {"outputsetup", "FOLDER", "main window on Output Setup (factory mode), one per tab", &shots::outputSetup},
    {"trend", "PNG", "trend window after 15 s of readings", &shots::trend},
    {"loadconfig", "PNG", "Load Configuration confirmation with two changes", &shots::loadConfiguration},
    {"station", "FOLDER", "station window before, during and after a run of the configured station",
     &shots::station},
};

void usage() {
    std::fprintf(stderr, "usage: screenshot TARGET OUTPUT\n");
    for (const Target& target : targets) {
        std::fprintf(stderr, "  %-12s %-7s %s\n", target.name, target.output, target.help);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        usage();
        return 2;
    }
    for (const Target& target : targets) {
        if (std::strcmp(argv[1], target.name) == 0) {
            const QString output = QString::fromLocal8Bit(argv[2]);
            QApplication application(argc, argv);
            platform::ui::installQtPlatformHooks();
            return target.take(output);
        }
    }
    std::fprintf(stderr, "screenshot: unknown target %s\n", argv[1]);
    usage();
    return 2;
}
