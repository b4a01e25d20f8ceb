/* The trivial library of the load benchmark: one function, nothing else to set up. */
__attribute__((visibility("default"))) void* VEKBenchTrivialFirstCall(void) { return 0; }
