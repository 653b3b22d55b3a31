/*
 * Hands argc and argv to app::Main and returns its result as the exit status.
 */
#include "app/app.h"

int main(int argc, char** argv) { return app::Main(argc, argv); }
