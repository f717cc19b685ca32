// Compiled with a precompiled copy of shared headers and clang's
// -building-pch-with-obj: the object holds the code of the copy's inline
// functions and instantiations, which the sources that read the copy leave
// out.
