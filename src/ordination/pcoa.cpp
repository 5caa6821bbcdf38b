// Principal coordinates analysis (Gower 1966): the matrix A = -d^2 / 2 of a
// distance matrix, centred on its row and column means,
//   G = (I - 11'/n) A (I - 11'/n),
// has the coordinates of the populations in its eigenvectors, each scaled
// by the square root of its eigenvalue. A matrix whose G has negative
// eigenvalues has no Euclidean picture; the corrections of Lingoes (1971)
// and Cailliez (1983) add the smallest constant that gives it one.
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>

#include "ordination.h"

namespace ordination {

namespace {

using Matrix = Eigen::MatrixXd;

// An eigenvalue below this share of the largest is taken for zero.
constexpr double zero_share = 1e-10;

// G of an n x n matrix M: M centred on its row and column means.
Matrix centred(const Matrix &m) {
  const auto n = m.rows();
  const Eigen::VectorXd row_means = m.rowwise().mean();
  const Eigen::VectorXd column_means = m.colwise().mean();
  const double mean = m.mean();
  Matrix g(n, n);
  for (Eigen::Index i = 0; i < n; ++i)
    for (Eigen::Index j = 0; j < n; ++j) g(i, j) = m(i, j) - row_means(i) - column_means(j) + mean;
  return g;
}

Matrix gower(const Matrix &d) { return centred(-0.5 * d.cwiseProduct(d)); }

struct Decomposition {
  Eigen::VectorXd values;  // the largest first
  Matrix vectors;          // in the same order, by column
};

Decomposition decomposed(const Matrix &g) {
  const Eigen::SelfAdjointEigenSolver<Matrix> solver(g);
  if (solver.info() != Eigen::Success)
    throw std::invalid_argument("the eigen-decomposition did not converge");
  // Eigen gives them the smallest first.
  return {solver.eigenvalues().reverse(), solver.eigenvectors().rowwise().reverse()};
}

// Lingoes: c = -(most negative eigenvalue of G); d'^2 = d^2 + 2c off the
// diagonal.
Matrix lingoes(const Matrix &d, double most_negative) {
  const double c = -most_negative;
  Matrix corrected = (d.cwiseProduct(d).array() + 2 * c).sqrt().matrix();
  corrected.diagonal().setZero();
  return corrected;
}

// Cailliez: c is the largest real eigenvalue of the 2n x 2n matrix
//   [ 0   2 G(d^2) ]
//   [ -I  -4 G(d)  ]
// with G(d^2) the centred -d^2/2 and G(d) the centred -d/2; d' = d + c off
// the diagonal.
double cailliez_constant(const Matrix &d) {
  const auto n = d.rows();
  Matrix block = Matrix::Zero(2 * n, 2 * n);
  block.topRightCorner(n, n) = 2 * gower(d);
  block.bottomLeftCorner(n, n) = -Matrix::Identity(n, n);
  block.bottomRightCorner(n, n) = -4 * centred(-0.5 * d);
  const Eigen::EigenSolver<Matrix> solver(block, false);
  if (solver.info() != Eigen::Success)
    throw std::invalid_argument("the eigen-decomposition did not converge");
  double largest = 0;
  bool found = false;
  const auto &values = solver.eigenvalues();
  for (Eigen::Index k = 0; k < values.size(); ++k) {
    const double scale = std::max(1.0, std::abs(values(k).real()));
    if (std::abs(values(k).imag()) > 1e-9 * scale) continue;
    if (!found || values(k).real() > largest) largest = values(k).real();
    found = true;
  }
  return largest;
}

Matrix cailliez(const Matrix &d, double c) {
  Matrix corrected = d.array() + c;
  corrected.diagonal().setZero();
  return corrected;
}

Matrix matrix_of(const std::vector<double> &distances, std::size_t n) {
  if (distances.size() != n * n) throw std::invalid_argument("the matrix is not square");
  Matrix d(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(n));
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      const double value = distances[i * n + j];
      if (!std::isfinite(value * value))
        throw std::invalid_argument("a distance or its square is not finite");
      d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = i == j ? 0 : value;
    }
  return d;
}

}  // namespace

Correction parse_correction(std::string_view text) {
  if (text == "none") return Correction::none;
  if (text == "lingoes") return Correction::lingoes;
  if (text == "cailliez") return Correction::cailliez;
  throw std::invalid_argument("takes none, lingoes or cailliez, not '" + std::string(text) + "'");
}

const char *correction_name(Correction correction) {
  switch (correction) {
    case Correction::lingoes: return "lingoes";
    case Correction::cailliez: return "cailliez";
    case Correction::none: break;
  }
  return "none";
}

Coordinates principal_coordinates(const std::vector<double> &distances, std::size_t n,
                                  Correction correction) {
  Coordinates result;
  if (n == 0) return result;
  Matrix d = matrix_of(distances, n);
  auto decomposition = decomposed(gower(d));
  const double largest = std::max(0.0, decomposition.values(0));
  for (Eigen::Index k = 0; k < decomposition.values.size(); ++k)
    if (decomposition.values(k) < -zero_share * largest) {
      ++result.negatives;
      result.most_negative = std::min(result.most_negative, decomposition.values(k));
    }
  if (result.negatives > 0 && correction != Correction::none) {
    if (correction == Correction::lingoes) {
      result.constant = -result.most_negative;
      d = lingoes(d, result.most_negative);
    } else {
      result.constant = cailliez_constant(d);
      d = cailliez(d, result.constant);
    }
    decomposition = decomposed(gower(d));
  }
  const auto &values = decomposition.values;
  result.eigenvalues.assign(values.data(), values.data() + values.size());
  const double top = std::max(0.0, values(0));
  while (result.axes < n && values(static_cast<Eigen::Index>(result.axes)) > zero_share * top)
    ++result.axes;
  result.coordinates.assign(n, std::vector<double>(result.axes));
  for (std::size_t axis = 0; axis < result.axes; ++axis) {
    const auto column = decomposition.vectors.col(static_cast<Eigen::Index>(axis));
    Eigen::Index biggest = 0;
    for (Eigen::Index k = 1; k < column.size(); ++k)
      if (std::abs(column(k)) > std::abs(column(biggest))) biggest = k;
    const double sign = column(biggest) < 0 ? -1 : 1;
    const double length = std::sqrt(values(static_cast<Eigen::Index>(axis)));
    for (std::size_t population = 0; population < n; ++population)
      result.coordinates[population][axis] =
          sign * column(static_cast<Eigen::Index>(population)) * length;
  }
  return result;
}

std::vector<double> relative_eigenvalues(const std::vector<double> &eigenvalues) {
  double trace = 0;
  for (double value : eigenvalues) trace += value;
  std::vector<double> shares;
  for (double value : eigenvalues) shares.push_back(value / trace);
  return shares;
}

std::vector<double> cumulative(const std::vector<double> &shares) {
  std::vector<double> totals;
  double total = 0;
  for (double share : shares) totals.push_back(total += share);
  return totals;
}

}  // namespace ordination
