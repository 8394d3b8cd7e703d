// halvoran-dvdwalk FOLDER|ISO: prints every menu and still of a disc and where its buttons lead.
#include "DvdWalk.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: halvoran-dvdwalk VIDEO_TS-folder-or-ISO\n");
        return 2;
    }
    const dvdwalk::Walk w = dvdwalk::walk(argv[1]);
    if (!w.error.empty()) {
        std::fprintf(stderr, "%s\n", w.error.c_str());
        return 1;
    }
    std::fputs(w.report().c_str(), stdout);
    return 0;
}
