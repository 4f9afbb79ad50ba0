// hvediclient: the EDI client service.
#include "client/ClientProgram.h"

int main(int argc, char** argv) {
    return hv::RunClientProgram(argc, argv);
}
