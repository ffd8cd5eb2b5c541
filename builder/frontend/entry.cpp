// Process entry of pemtar.
#include "builder/frontend/frontend.h"
#include "cwe/run_end.h"

int main(int argc, char** argv)
{
    run_install_signal_handlers();
    run_exit(run_result(pemtar_main(argc, argv)));
}
