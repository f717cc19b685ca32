// The program that makes the shared precompiled headers of the test
// programs and of the libraries.
int main() { return 0; }
