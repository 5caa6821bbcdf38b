// pelmor-tree: a pelmor tree file as Newick, and as an SVG drawing.
#include <exception>
#include <iostream>

#include "cli.h"

int main(int argc, char **argv) {
  try {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return pelmor_tree::run(arguments, std::cout, std::cerr);
  } catch (const std::exception &fault) {
    // Only memory can run out here: a file too large to hold.
    std::cerr << "pelmor-tree: " << fault.what() << "\n";
    return 1;
  }
}
