// The program that makes the test programs' shared precompiled headers.
int main() { return 0; }
