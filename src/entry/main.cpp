// ostrelin: chains of fragments in two dimensions.
#include "entry/run.hpp"

int main(int argc, char *argv[]) { return runostrelin(argc, argv); }
