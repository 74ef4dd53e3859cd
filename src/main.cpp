#include <app/application.h>
#include <app/hugepages.h>

int main(int argc, char **argv)
{
    tolvu::app::restartWithHugePages(argv);
    return tolvu::app::run(argc, argv);
}
