// Ordination: principal coordinates of a distance matrix (classical scaling
// with Gower's centring), for pelmor-run's D_pcoa files and drawing. The
// eigen-decomposition is Eigen's, in plain scalar arithmetic, so that the
// coordinates come out with the same bits on every machine.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace ordination {

// What is done to a matrix that is not Euclidean (whose centred matrix has
// negative eigenvalues) before its coordinates are taken:
//   none      nothing: the negative eigenvalues are reported and their axes
//             have no coordinates
//   lingoes   a constant added to every squared distance between two
//             populations: d' = sqrt(d^2 + 2 c), c the size of the most
//             negative eigenvalue
//   cailliez  a constant added to every distance between two populations:
//             d' = d + c, c the smallest that makes the matrix Euclidean
enum class Correction { none, lingoes, cailliez };

// Reads "none", "lingoes" or "cailliez"; throws std::invalid_argument.
Correction parse_correction(std::string_view text);
const char *correction_name(Correction correction);

struct Coordinates {
  // Every eigenvalue of the centred matrix, the largest first (of the
  // corrected matrix when a correction was asked for).
  std::vector<double> eigenvalues;
  // The axes of the positive eigenvalues, the first `axes` of them (an
  // eigenvalue counts as zero within a ten-billionth of the largest).
  std::size_t axes = 0;
  // coordinates[population][axis]: the eigenvector scaled by the square
  // root of its eigenvalue, its largest entry in size made positive.
  std::vector<std::vector<double>> coordinates;
  // Negative eigenvalues of the matrix as given, before any correction,
  // and the most negative of them (0 when there is none).
  std::size_t negatives = 0;
  double most_negative = 0;
  double constant = 0;  // the correction's c; 0 without one
};

// The principal coordinates of the n x n symmetric matrix `distances` (row
// by row, zero diagonal). The distances must be finite and their squares
// too; throws std::invalid_argument otherwise.
Coordinates principal_coordinates(const std::vector<double> &distances, std::size_t n,
                                  Correction correction = Correction::none);

// Each eigenvalue's share of their sum (the trace of the centred matrix, in
// which negative eigenvalues count against the positive ones), and the
// running total of the shares.
std::vector<double> relative_eigenvalues(const std::vector<double> &eigenvalues);
std::vector<double> cumulative(const std::vector<double> &shares);

}  // namespace ordination
