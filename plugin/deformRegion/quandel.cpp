// placeholder
#include <Python.h>
extern "C" __attribute__((visibility("default"))) void initquandel() {}
