// Starts the program named by its argument as "Aggiorna" starts the updater, then ends at
// once, as a lookup closed right after "Aggiorna" does.
#include "lookup/LookupShowUpd.h"
#include "platform/Exceptions.h"

#include <QString>

#include <cstdio>

int main(int argc, char* argv[]) {
    if (argc != 2)
        return 2;
    try {
        TfmLookupShowUpd::StartProgram(QString::fromLocal8Bit(argv[1]));
    } catch (const Exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
