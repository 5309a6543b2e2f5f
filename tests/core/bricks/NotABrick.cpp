// A shared object with neither a class factory nor a string table: what a
// wrongly named file on the brick path looks like to the loader.
extern "C" __attribute__((visibility("default"))) int SomethingElse() {
    return 7;
}
