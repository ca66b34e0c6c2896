#include "fontapp/Kxft.h"

int main(int argc, char** argv) { return Kxft::Main(argc, argv); }
