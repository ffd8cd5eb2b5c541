// Process entry of pemtar.
#include "builder/frontend.h"

int main(int argc, char** argv)
{
    return pemtar_main(argc, argv);
}
