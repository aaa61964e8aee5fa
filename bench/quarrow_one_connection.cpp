// The program held to one connection a body, for the benchmark that shows
// what several connections bring (and that they cost nothing where a server
// does not cap them). The program itself has no such switch: the number of
// connections is its own to choose.

#include "application/startup.h"
#include "downloading/downloading.h"
#include "downloading/endingsignals.h"
#include "platform/application.h"

int main(int argc, char** argv) {
    prepareForEndingSignals();
    TApplication application(argc, argv);
    startUp(application);
    Form2->IdHTTP1->Tuning.maxConnections = 1;
    application.Run();
    return 0;
}
