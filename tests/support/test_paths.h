// Paths of this build tree and of the source tree that tests and benchmarks
// need at run time (the programs they start, the rootfs template, scripts).
// The build names each one as a macro, NAME, that expands to
// vidcore_test_path("NAME"), and compiles their values into one generated
// source per build tree. So no test object holds a path: the objects are the
// same wherever a tree was cloned, and the compiler cache serves them to a
// clone in another folder.
#pragma once

extern "C" const char* vidcore_test_path(const char* name);
