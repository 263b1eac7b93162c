/*
 * Creates the application and returns what its run gives back as the process exit status.
 */
#include "app/application.h"

int main(int argc, char** argv) {
    torvex::app::Application app;
    return app.run(argc, argv);
}
