// A shared object without any of the GPIB driver's entry points.
extern "C" int notAGpibDriver() {
    return 0;
}
