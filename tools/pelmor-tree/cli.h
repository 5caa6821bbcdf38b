// pelmor-tree's command line over the export subsystem of the engine.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace pelmor_tree {

// The whole program: options, reading, writing; returns the exit status.
int run(const std::vector<std::string> &arguments, std::ostream &out, std::ostream &err);

}  // namespace pelmor_tree
