#include <app/application.h>

int main(int argc, char **argv)
{
    return tolvu::app::run(argc, argv);
}
