// The tree methods: each one's builder and its name.
#include "tree.h"

const char *tree_method_name(Tree_method method) {
  switch (method) {
    case Tree_method::upgma: return "upgma";
    case Tree_method::nj: return "nj";
  }
  // Reached when the value is neither enumerator; callers append the result to text, so it is an
  // empty string rather than null.
  return "";
}

unsigned build_tree(Tree_method method, Count number_populations, Btbrnlist *branches,
                    const Utmtx *distances) {
  switch (method) {
    case Tree_method::upgma: return upgma(branches, number_populations, distances);
    case Tree_method::nj: return njt(branches, number_populations, distances);
  }
  // A value that is neither enumerator builds nothing: the branches stay untouched.
  return 1;
}
