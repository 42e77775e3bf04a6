// The program that precompiles the test programs' common headers
// (tests/CMakeLists.txt): built with their flags so that they can reuse its
// precompiled header, never run.
int main() { return 0; }
