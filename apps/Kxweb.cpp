#include "webapp/Kxweb.h"

int main(int argc, char** argv) { return Kxweb::Main(argc, argv); }
