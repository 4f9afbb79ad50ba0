// hvediclientupd: the updater service.
#include "updater/UpdaterProgram.h"

int main(int argc, char** argv) {
    return hv::RunUpdaterProgram(argc, argv);
}
