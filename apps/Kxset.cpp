#include "shell/Kxset.h"

int main(int argc, char** argv) { return Kxset::Main(argc, argv); }
