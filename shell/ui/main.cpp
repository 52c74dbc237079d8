/*
 * Hands the process's arguments to the application runner and returns its exit code.
 */
#include "shell/ui/Application.h"

int main(int argc, char *argv[])
{
    return qvol::ui::RunApplication(argc, argv);
}
