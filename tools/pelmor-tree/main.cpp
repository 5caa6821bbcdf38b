// pelmor-tree: a pelmor tree file as Newick, and as an SVG drawing.
#include <iostream>

#include "ptree.h"

int main(int argc, char **argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return ptree::run(arguments, std::cout, std::cerr);
}
