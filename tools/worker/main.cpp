// qivo-worker: converts one file for QIVO, inside the sandbox the program puts it in.

#include "converter/engine/conversion_worker.h"

int main(int argc, char** argv) {
    return qivo::ConversionWorker::serve(argc, argv);
}
