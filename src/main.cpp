#include "shell/app.hpp"

int main(int argc, char** argv) { pelvor::shell::run_app(argc, argv); }
