/*
 * Entry point: runs the client with no after-show callback.
 */
#include "app/ClientMain.h"

int main(int argc, char **argv)
{
    return runClient(argc, argv);
}
