/*
 * Calls `limitRetainedMemory` before the application starts, then returns its exit code.
 */
#include "app/shell/ZendryApp.hpp"
#include "platform/process/FreedMemory.hpp"

int main(int argc, char** argv) {
    zendry::platform::limitRetainedMemory();
    return zendry::ZendryApp::main(argc, argv);
}
