#include "app/shell/ZendryApp.hpp"

int main(int argc, char** argv) { return zendry::ZendryApp::main(argc, argv); }
