#include "app/ClientMain.h"
#include "tests/app/ClientTriggers.h"

// The real client with the fault triggers on standard input.
int main(int argc, char **argv)
{
    return runClient(argc, argv, ClientTriggers::install);
}
